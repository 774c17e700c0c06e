// Faults of the processors' cache control and TLBs: registers that do not take the value
// written. Each applies to every processor of the board.
#include "platform/sim/board.h"
#include "platform/sim/faults.h"

namespace sim {

namespace {

template <class F>
void each_processor(board& b, F&& f) {
    for (const processor_config& p : b.config().processors) {
        f(b.cpu(p.index));
    }
}

template <bool Value>
void dcu_stuck(board& b, const std::string& arg) {
    const uint64_t bit = uint64_t{1} << parse_unsigned(arg, 63);
    each_processor(b, [bit](processor& p) {
        stuck_bits& s = p.caches().dcu_stuck;
        (Value ? s.one : s.zero) |= bit;
        p.caches().dcu = s.apply(p.caches().dcu);
    });
}

// The entry keeps a valid 8 KB translation of virtual 0x2000 * N to the same physical page.
template <bool Instruction>
void entry_stuck(board& b, const std::string& arg) {
    const auto n = static_cast<unsigned>(parse_unsigned(arg, tlb::full_entries - 1));
    each_processor(b, [n](processor& p) {
        tlb& t = Instruction ? p.itlb() : p.dtlb();
        const uint64_t page = uint64_t{n} << 13;
        t.entry({0, n}) = {page, tte::valid | page | tte::cacheable_physical, false, true};
    });
}

// No subtest of an image tests the cache control or the TLBs yet; a test that does names its
// subtests here.
constexpr std::span<const char* const> no_tests;

std::vector<fault_class> dcu_classes(const board_config&) { return bit_classes(~uint64_t{0}); }

std::vector<fault_class> entry_classes(const board_config&) {
    std::vector<fault_class> out;
    for (unsigned n = 0; n < tlb::full_entries; ++n) {
        out.push_back({"entry " + std::to_string(n), std::to_string(n)});
    }
    return out;
}

constexpr fault_def table[] = {
    {"dcu-stuck-0", "a bit of the data-cache-unit control register always reads 0 (BIT 0..63)",
     dcu_stuck<false>, nullptr, no_tests, false, dcu_classes},
    {"dcu-stuck-1", "a bit of the data-cache-unit control register always reads 1 (BIT 0..63)",
     dcu_stuck<true>, nullptr, no_tests, false, dcu_classes},
    {"itlb-entry-stuck",
     "an instruction-TLB entry ignores writes and demaps and keeps a valid page (ENTRY 0..15)",
     entry_stuck<true>, nullptr, no_tests, false, entry_classes},
    {"dtlb-entry-stuck",
     "a data-TLB entry ignores writes and demaps and keeps a valid page (ENTRY 0..15)",
     entry_stuck<false>, nullptr, no_tests, false, entry_classes},
};

}  // namespace

std::span<const fault_def> cache_tlb_faults() { return table; }

}  // namespace sim
