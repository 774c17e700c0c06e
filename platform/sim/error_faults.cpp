// Faults of the error model: ECC errors of the board's memory and of the external caches, and
// bus errors, each at an address of the board's memory (injected_errors.h).
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/ecc.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"

namespace sim {

namespace {

constexpr uint64_t chunk_bytes = 16;
constexpr uint64_t block_bytes = 64;
// Together with check_positions this has to add up to ecc::chunk_positions, 128 + 9 = 137, because
// position() turns a check bit number into a chunk position by adding it here.
constexpr unsigned data_positions = 128;
constexpr unsigned check_positions = 9;

// Empty fields are kept, so the field count is the number of colons plus one: "10::3" gives "10",
// "" and "3", and an empty argument gives one empty field. expect_fields relies on that count.
std::vector<std::string> fields_of(const std::string& arg) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t colon = arg.find(':', from);
        // In the last field colon is npos, and substr cuts the oversized length at the end of the
        // string. After a trailing colon `from` equals the string's size, which substr still
        // accepts and returns as an empty field.
        out.push_back(arg.substr(from, colon - from));
        if (colon == std::string::npos) {
            return out;
        }
        from = colon + 1;
    }
}

uint64_t memory_address(board& b, const std::string& text) {
    // The limit is the full 64-bit range, which leaves in_dram to decide whether the address is
    // acceptable.
    const uint64_t addr = parse_unsigned(text, ~uint64_t{0});
    if (!b.in_dram(addr)) {
        throw std::invalid_argument(hex(addr) + " is not in the board's memory");
    }
    return addr;
}

// Callers run this before they index the fields; `form` is the usage text that ends up in the
// message.
void expect_fields(const std::vector<std::string>& f, size_t n, const char* form) {
    if (f.size() != n) {
        throw std::invalid_argument(std::string("expected ") + form);
    }
}

// Selects how the text's number is counted and which limit applies. For data, check and chunk the
// result is a chunk position in the numbering of ecc.h, for tag a tag position.
enum class where { data, check, chunk, tag };

// One flipped position of a chunk (data bit, check bit, either) or of a memory tag.
unsigned position(const std::string& text, where w) {
    switch (w) {
        case where::data:
            return static_cast<unsigned>(parse_unsigned(text, data_positions - 1));
        case where::check:
            // Check bit 8 becomes 128 + 8 = 136, the last position of a chunk.
            return data_positions +
                   static_cast<unsigned>(parse_unsigned(text, check_positions - 1));
        case where::chunk:
            return static_cast<unsigned>(parse_unsigned(text, ecc::chunk_positions - 1));
        case where::tag:
            // Tags leave the switch for the return below, which also gives the function a result
            // on its final path.
            break;
    }
    return static_cast<unsigned>(parse_unsigned(text, ecc::tag_positions - 1));
}

// Data errors belong to a 16-byte chunk; tag and bus errors belong to a 64-byte block. An address
// ending in 0x58 is rounded down to 0x50 for the former and to 0x40 for the latter. The mask works
// only while both sizes are powers of two.
uint64_t aligned(uint64_t addr, injected_kind k) {
    const bool chunked = k == injected_kind::dram_data || k == injected_kind::ecache_data;
    return addr & ~((chunked ? chunk_bytes : block_bytes) - 1);
}

// ADDRESS:POS, a single flip.
template <injected_kind K, where W>
void single(board& b, const std::string& arg) {
    const std::vector<std::string> f = fields_of(arg);
    expect_fields(f, 2, "ADDRESS:BIT");
    const uint64_t addr = memory_address(b, f[0]);
    // Everything that can reject the argument has run by now, so malformed text throws before the
    // board is touched. The check in memory_address sees the address as given, before it is
    // rounded down.
    b.inject_error({K, aligned(addr, K), {position(f[1], W)}});
}

// ADDRESS:POS:POS, two different flips of one chunk or tag.
template <injected_kind K, where W>
void twice(board& b, const std::string& arg) {
    const std::vector<std::string> f = fields_of(arg);
    expect_fields(f, 3, "ADDRESS:POS:POS");
    const uint64_t addr = memory_address(b, f[0]);
    const unsigned p1 = position(f[1], W);
    const unsigned p2 = position(f[2], W);
    // Inverting the same bit twice restores it, which would leave no error at all. The comparison
    // is made on the parsed positions, not on their text.
    if (p1 == p2) {
        throw std::invalid_argument("the two positions must differ");
    }
    b.inject_error({K, aligned(addr, K), {p1, p2}});
}

// A processor that logs external-cache tag errors: any model but the first generation's.
bool no_first_generation(const board_config& cfg) {
    // One processor of another model is enough, so a board that mixes 0x14 with something else
    // passes. A board without processors or without memory does not.
    for (const processor_config& p : cfg.processors) {
        if (p.model != 0x14) {
            return !cfg.memory.empty();
        }
    }
    return false;
}

// ADDRESS alone: an external-cache tag error (corrected unless Uncorrectable) or a bus error.
template <injected_kind K, bool Uncorrectable>
void at_address(board& b, const std::string& arg) {
    // K is a template argument, so this condition concerns the two external-cache tag entries
    // alone; bus errors go on whatever the processor model.
    if (K == injected_kind::ecache_tag && !no_first_generation(b.config())) {
        throw std::invalid_argument(
            "the board's processors (first generation) log no external-cache tag errors");
    }
    const uint64_t addr = memory_address(b, arg);
    // The corrected and the uncorrectable tag error differ only in this list: empty for the first,
    // two positions for the second. Bus errors invert no bit and pass it empty.
    std::vector<unsigned> positions;
    if (Uncorrectable) {
        positions = {0, 1};
    }
    b.inject_error({K, aligned(addr, K), positions});
}

bool has_dram(const board_config& cfg) { return !cfg.memory.empty(); }

// Classes: positions that matter (the ends of each doubleword, the check bits' ends, pairs
// within and across the doublewords) at one chunk of the board's first memory range.
std::vector<fault_class> at_positions(const board_config& cfg, std::vector<std::string> args) {
    std::vector<fault_class> out;
    // front() on an empty vector is undefined, so a board without memory has to leave here, with
    // no classes.
    if (cfg.memory.empty()) {
        return out;
    }
    // The offset 0x100040 is a multiple of 64, so with a block-aligned base aligned() leaves the
    // address as it is for every kind. The first range has to reach beyond this offset, since
    // memory_address refuses anything outside the board's memory.
    const std::string addr = hex(cfg.memory.front().base + 0x100040);
    for (const std::string& a : args) {
        // An entry such as "63:64" is appended after a colon, and fields_of later splits the
        // result into three fields. An empty entry yields the bare address that at_address
        // expects.
        const std::string arg = a.empty() ? addr : addr + ":" + a;
        out.push_back({a.empty() ? "address" : "position " + a, arg});
    }
    return out;
}

std::vector<fault_class> data_classes(const board_config& cfg) {
    return at_positions(cfg, {"0", "63", "64", "127"});
}
std::vector<fault_class> check_classes(const board_config& cfg) {
    // These are check bit numbers, not chunk positions: where::check maps them to 128 and 136.
    return at_positions(cfg, {"0", "8"});
}
std::vector<fault_class> pair_classes(const board_config& cfg) {
    // The pairs are two bits of one doubleword, two across the doublewords, a data bit with check
    // bit 0, and the first and last check bits. The memory and the external-cache faults share
    // them because both parse with where::chunk.
    return at_positions(cfg, {"0:1", "63:64", "0:128", "128:136"});
}
std::vector<fault_class> chunk_classes(const board_config& cfg) {
    return at_positions(cfg, {"0", "127", "136"});
}
std::vector<fault_class> tag_classes(const board_config& cfg) {
    // 2 is the last tag bit and 3 the first check bit, so both sides of that boundary are covered.
    return at_positions(cfg, {"0", "2", "3", "6"});
}
std::vector<fault_class> tag_pair_classes(const board_config& cfg) {
    return at_positions(cfg, {"0:1", "3:6"});
}
std::vector<fault_class> address_class(const board_config& cfg) { return at_positions(cfg, {""}); }

// Every ADDRESS is one of the board's memory ranges.
// No image holds a subtest that reads a chosen address of memory yet: the faults are offered on
// no board, and tests switch them on directly (sim::apply_fault, board::inject_error).
constexpr std::span<const char* const> no_tests;

using K = injected_kind;

// In each entry the `where` argument and the class function have to agree on numbering and field
// count. Giving chunk_classes to "dram-ce-check", for example, would offer position 136 where the
// parser's limit is 8.
constexpr fault_def table[] = {
    {"dram-ce-data",
     "a memory data bit reads inverted, corrected by ECC (ADDRESS:BIT; ADDRESS in the board's "
     "memory, BIT 0..127 of its 16-byte chunk, 0..63 the doubleword at the higher address)",
     single<K::dram_data, where::data>, has_dram, no_tests, false, data_classes},
    {"dram-ce-check",
     "a memory check bit reads inverted, corrected by ECC (ADDRESS:BIT; ADDRESS in the board's "
     "memory, BIT 0..8 of its 16-byte chunk's check bits)",
     single<K::dram_data, where::check>, has_dram, no_tests, false, check_classes},
    {"dram-ue",
     "two bits of a memory chunk read inverted, uncorrectable (ADDRESS:POS:POS; ADDRESS in the "
     "board's memory, POS 0..127 data, 128..136 check bits, the two different)",
     twice<K::dram_data, where::chunk>, has_dram, no_tests, false, pair_classes},
    {"dram-mtag-ce",
     "a bit of a 64-byte block's memory tag reads inverted, corrected (ADDRESS:BIT; ADDRESS in "
     "the board's memory, BIT 0..2 tag, 3..6 check bits)",
     single<K::dram_mtag, where::tag>, has_dram, no_tests, false, tag_classes},
    {"dram-mtag-ue",
     "two bits of a block's memory tag read inverted, uncorrectable (ADDRESS:POS:POS; ADDRESS in "
     "the board's memory, POS 0..6, the two different)",
     twice<K::dram_mtag, where::tag>, has_dram, no_tests, false, tag_pair_classes},
    {"ecache-data-ce",
     "the external-cache copy of a chunk has a bit inverted, corrected, until the line is "
     "displaced (ADDRESS:POS; ADDRESS in the board's memory, POS 0..136)",
     single<K::ecache_data, where::chunk>, has_dram, no_tests, false, chunk_classes},
    {"ecache-data-ue",
     "the external-cache copy of a chunk has two bits inverted, uncorrectable, until the line is "
     "displaced (ADDRESS:POS:POS; ADDRESS in the board's memory, POS 0..136, the two different)",
     twice<K::ecache_data, where::chunk>, has_dram, no_tests, false, pair_classes},
    {"ecache-tag-ce",
     "the external-cache tag of a line has a bit inverted, corrected by the hardware once "
     "(ADDRESS in the board's memory; a 0x14 processor logs none)",
     at_address<K::ecache_tag, false>, no_first_generation, no_tests, false, address_class},
    {"ecache-tag-ue",
     "the external-cache tag of a line is uncorrectable until the line is displaced (ADDRESS in "
     "the board's memory; a 0x14 processor logs none)",
     at_address<K::ecache_tag, true>, no_first_generation, no_tests, false, address_class},
    {"bus-timeout",
     "a load of the 64-byte block at ADDRESS times out on the system bus (ADDRESS in the board's "
     "memory)",
     at_address<K::bus_timeout, false>, has_dram, no_tests, false, address_class},
    {"bus-error",
     "a load of the 64-byte block at ADDRESS ends in a bus error (ADDRESS in the board's memory)",
     at_address<K::bus_error, false>, has_dram, no_tests, false, address_class},
};

}  // namespace

// The span refers to the table itself, which has static storage duration, so it stays valid after
// the call.
std::span<const fault_def> error_faults() { return table; }

}  // namespace sim
