// Syndrome decoding against the sim's own check-bit generator: every single flipped data or
// check bit of a 16-byte chunk (and of a memory tag) is named by the firmware, every double flip
// is refused with the catalogue's message, and the two-core models' failing address moves to
// the other 16-byte half when the syndrome names no data bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "errors/syndrome.h"
#include "fw/fw_fixture.h"
#include "platform/sim/ecc.h"
#include "start/post_bss.h"

namespace fwtest {
namespace {

// Both addresses lie in the block at dcb_addr and must be written at these widths: one byte at
// +0x12, four bytes at +0x14. They are set before run_to_end, so the firmware finds them when the
// body starts.
constexpr uint64_t error_level_at = dcb_addr + 0x12;
constexpr uint64_t tcflags_at = dcb_addr + 0x14;
constexpr uint32_t every_error = 1u << 7;

// Expected reports are compared whole, so this text precedes the message of each case that
// reports; a case with no message expects an empty console, without even this header.
const std::string async_header =
    "WARNING: Asynchronous Event.\n"
    "Component under test: /N0/SB0/P0 CPU\n";

struct data_pattern {
    uint64_t high;
    uint64_t low;
};
// A syndrome must depend on the flipped bit and not on the data, so the same flips are repeated
// over all zeros, all ones, mixed bits and a pattern with the end bits of the doublewords set.
const data_pattern patterns[] = {
    {0, 0},
    {~uint64_t{0}, ~uint64_t{0}},
    {0x0123456789abcdef, 0xfedcba9876543210},
    {0x8000000000000001, 0x0000000000000001},
};

class SyndromeTest : public fw_test {
protected:
    // Every report printed in full, so that a stray one shows on the console.
    void report_every_error() {
        write_be(error_level_at, 1, 0x40);
        write_be(tcflags_at, 4, every_error);
    }
};

// What the firmware made of one chunk read back from memory.
struct decoded {
    uint64_t syndrome;  // stored check bits XOR compute_synd of the data
    // 0 to 127 is a data bit, 128 to 136 a check bit, and -1 means that no single bit explains the
    // syndrome.
    int32_t index;
};

// Chunks are built on the host, decoded inside the body, and judged after run_to_end returns. The
// vectors are captured by reference, so they have to outlive the run.
TEST_F(SyndromeTest, EverySingleFlipOfDataOrCheckBitsIsNamed) {
    report_every_error();
    std::vector<sim::ecc::chunk> chunks;
    for (const data_pattern& p : patterns) {
        for (unsigned position = 0; position < sim::ecc::chunk_positions; ++position) {
            chunks.push_back(sim::ecc::flip(sim::ecc::encode(p.high, p.low), position));
        }
    }
    std::vector<decoded> got;
    std::vector<uint16_t> columns;
    body = [&] {
        for (const sim::ecc::chunk& c : chunks) {
            // Recomputing check bits from the damaged data and XORing them with the stored ones
            // cancels all that still agrees. A flip of data bit 0 leaves 0x03b, while a flip of
            // check bit 8 leaves just its own bit, 0x100.
            const uint64_t s = c.check ^ fw::compute_synd(c.high, c.low);
            got.push_back({s, fw::lookup_synd_table(s)});
        }
        // The opposite direction: from a position to its syndrome, which has to agree with the
        // table lookup above.
        for (uint32_t position = 0; position < sim::ecc::chunk_positions; ++position) {
            columns.push_back(fw::lookup_syndrome(position));
        }
    };
    run_to_end();
    ASSERT_EQ(got.size(), chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        // Chunks were appended pattern by pattern, so the remainder recovers the flipped position.
        // With 137 positions, chunk 142 is the second pattern with bit 5 flipped. Changing the
        // nesting of the building loops would break this.
        const unsigned position = static_cast<unsigned>(i % sim::ecc::chunk_positions);
        EXPECT_EQ(got[i].syndrome, sim::ecc::syndrome(chunks[i])) << "position " << position;
        EXPECT_EQ(got[i].index, static_cast<int32_t>(position));
    }
    // An all-zero chunk has zero check bits, as compute_synd(0, 0) is 0, so it is a valid start
    // and one flip yields exactly that position's column.
    for (unsigned position = 0; position < sim::ecc::chunk_positions; ++position) {
        EXPECT_EQ(columns[position],
                  sim::ecc::syndrome(sim::ecc::flip(sim::ecc::chunk{}, position)))
            << "position " << position;
    }
    // Reporting was fully enabled, so an empty console proves that a syndrome naming a bit raises
    // no message.
    EXPECT_EQ(published(), "");
}

TEST_F(SyndromeTest, EveryDoubleFlipIsRefusedAsNoSingleBit) {
    const sim::ecc::chunk clean = sim::ecc::encode(0x0123456789abcdef, 0xfedcba9876543210);
    // Many pairs share a syndrome: 137 positions give 9316 pairs, but nine bits hold at most 512
    // values. The set keeps one of each, so the firmware is asked once per distinct value.
    std::set<uint16_t> doubles;
    for (unsigned a = 0; a < sim::ecc::chunk_positions; ++a) {
        for (unsigned b = a + 1; b < sim::ecc::chunk_positions; ++b) {
            doubles.insert(sim::ecc::syndrome(sim::ecc::flip(sim::ecc::flip(clean, a), b)));
        }
    }
    std::vector<int32_t> got;
    uint8_t seen = 0;
    body = [&] {
        for (const uint16_t s : doubles) {
            got.push_back(fw::lookup_synd_table(s));
        }
        // Taken after the loop, inside the body, so it shows that the refusals left their mark in
        // the firmware's own state. The message text is checked in the parameterized cases
        // instead.
        seen = fw::my_bss().error_seen;
    };
    run_to_end();
    ASSERT_EQ(got.size(), doubles.size());
    auto s = doubles.begin();
    for (const int32_t index : got) {
        EXPECT_EQ(index, -1) << "syndrome " << *s++;
    }
    EXPECT_EQ(seen, 1) << "a refused syndrome is an error";
}

// The tag has 3 data bits and 4 check bits, so all 8 values can be tried. Singles stay in a vector
// because their order encodes tag and position: entry 9 is tag 1, position 2. Doubles need no
// order, as each must give -1.
TEST_F(SyndromeTest, EverySingleTagFlipIsNamedAndEveryDoubleRefused) {
    std::vector<uint8_t> singles;
    std::set<uint8_t> doubles;
    for (uint8_t value = 0; value < 8; ++value) {
        const sim::ecc::tag clean = sim::ecc::encode_tag(value);
        for (unsigned a = 0; a < sim::ecc::tag_positions; ++a) {
            const sim::ecc::tag one = sim::ecc::flip(clean, a);
            singles.push_back(sim::ecc::syndrome(one));
            for (unsigned b = a + 1; b < sim::ecc::tag_positions; ++b) {
                doubles.insert(sim::ecc::syndrome(sim::ecc::flip(one, b)));
            }
        }
    }
    std::vector<int32_t> single_got;
    std::vector<int32_t> double_got;
    body = [&] {
        for (const uint8_t s : singles) {
            single_got.push_back(fw::lookup_mtag_synd_table(s));
        }
        for (const uint8_t s : doubles) {
            double_got.push_back(fw::lookup_mtag_synd_table(s));
        }
    };
    run_to_end();
    ASSERT_EQ(single_got.size(), singles.size());
    for (size_t i = 0; i < singles.size(); ++i) {
        EXPECT_EQ(single_got[i], static_cast<int32_t>(i % sim::ecc::tag_positions))
            << "tag " << i / sim::ecc::tag_positions;
    }
    EXPECT_EQ(double_got, std::vector<int32_t>(doubles.size(), -1));
}

// ---- Single syndromes and what the console shows for them.
enum class table { data, mtag };
// One syndrome, the table to ask, and both results to expect: the returned index and the console
// text.
struct lookup_case {
    const char* what;
    table which;
    uint64_t syndrome;
    int32_t index;
    std::string message;  // after the header; empty: nothing reported
};

// GoogleTest prints parameters through this operator, so a failing case shows its description
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const lookup_case& c) { return os << c.what; }

// The out-of-range rows are chosen so that masking would hide the error: 0x23b is 0x200 plus
// 0x03b, and 0x17 is 0x10 plus 0x7, so dropping the extra bit would name data bit 0. Both must be
// refused. Zero is refused too, since it names no flipped bit.
const lookup_case lookup_cases[] = {
    {"data bit 0", table::data, 0x03b, 0, ""},
    {"data bit 64", table::data, 0x064, 64, ""},
    {"data bit 127", table::data, 0x1b8, 127, ""},
    {"check bit 0", table::data, 0x001, 128, ""},
    {"check bit 8", table::data, 0x100, 136, ""},
    {"two check bits", table::data, 0x003, -1,
     "Incorrect syndrome 00000000.00000003. Not a single bit CE\n"},
    {"no error", table::data, 0, -1, "Incorrect syndrome 00000000.00000000. Not a single bit CE\n"},
    {"beyond the 9 bits", table::data, 0x23b, -1,
     "Incorrect syndrome 00000000.0000023b. Not a single bit CE\n"},
    {"tag data bit 0", table::mtag, 0x7, 0, ""},
    {"tag data bit 2", table::mtag, 0xd, 2, ""},
    {"tag check bit 0", table::mtag, 0x1, 3, ""},
    {"tag check bit 3", table::mtag, 0x8, 6, ""},
    {"tag: two check bits", table::mtag, 0x3, -1,
     "Incorrect MTAG syndrome 00000000.00000003. Not a single bit CE\n"},
    {"tag: beyond the 4 bits", table::mtag, 0x17, -1,
     "Incorrect MTAG syndrome 00000000.00000017. Not a single bit CE\n"},
};

class LookupTest : public SyndromeTest, public ::testing::WithParamInterface<lookup_case> {};

TEST_P(LookupTest, NamesTheBitOrReports) {
    const lookup_case& c = GetParam();
    report_every_error();
    int32_t index = 0;
    body = [&] {
        index = c.which == table::data ? fw::lookup_synd_table(c.syndrome)
                                       : fw::lookup_mtag_synd_table(c.syndrome);
    };
    run_to_end();
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(published(), c.message.empty() ? "" : async_header + c.message);
}

INSTANTIATE_TEST_SUITE_P(Syndromes, LookupTest, ::testing::ValuesIn(lookup_cases));

// ---- Check bits of known data, and the matrix past its end (pure functions).
TEST(ComputeSyndTest, FirstBitsOfEachDoublewordAndNothing) {
    // The first argument is the high doubleword, holding data bits 64 to 127, so its bit 0 gives
    // 0x064 and its bit 63 gives 0x1b8, the columns of bits 64 and 127.
    EXPECT_EQ(fw::compute_synd(0, 1), 0x03bu);
    EXPECT_EQ(fw::compute_synd(1, 0), 0x064u);
    EXPECT_EQ(fw::compute_synd(0, 0), 0u);
    EXPECT_EQ(fw::compute_synd(uint64_t{1} << 63, 0), 0x1b8u);
}

// Position 136 is the last check bit. Beyond it the answer is 0, which no single flip produces;
// ~0u guards against a range check that wraps around.
TEST(ComputeSyndTest, NoSyndromePastTheMatrix) {
    EXPECT_EQ(fw::lookup_syndrome(136), 0x100);
    EXPECT_EQ(fw::lookup_syndrome(137), 0);
    EXPECT_EQ(fw::lookup_syndrome(~0u), 0);
}

// ---- The failing address per model.
struct afar_case {
    const char* what;
    uint16_t model;
    uint64_t afsr;
    uint64_t afar;
    uint64_t expected;
    std::string message;  // after the header; empty: nothing reported
};

std::ostream& operator<<(std::ostream& os, const afar_case& c) { return os << c.what; }

// Bits outside the low nine of the AFSR, used below to show that they leave the decision
// unchanged.
constexpr uint64_t afsr_ce = uint64_t{1} << 33;
constexpr uint64_t afsr_mtag_field = 0xfull << 16;

// The other half is the address with bit 4 inverted, so 0x1000 and 0x1010 swap and 0xffffffff0
// becomes 0xfffffffe0. Here bit 9 is masked off before the lookup: 0x201 counts as 0x001, check
// bit 0, and is not refused as it would be by the table itself. On model 0x14 even a double flip
// stays silent.
const afar_case afar_cases[] = {
    {"two-core, check bit 0: other half", 0x19, 0x001, 0x1000, 0x1010, ""},
    {"two-core, check bit 8: other half", 0x18, 0x100, 0x1010, 0x1000, ""},
    {"two-core, data bit 0: unchanged", 0x19, 0x03b, 0x1000, 0x1000, ""},
    {"two-core, data bit 127: unchanged", 0x18, 0x1b8, 0x2030, 0x2030, ""},
    {"two-core, other AFSR bits do not count", 0x19, afsr_ce | afsr_mtag_field | 0x03b, 0x1000,
     0x1000, ""},
    {"two-core, bit 9 is not syndrome", 0x19, afsr_ce | 0x200 | 0x001, 0x1000, 0x1010, ""},
    {"two-core, double flip: other half and report", 0x19, 0x003, 0x1000, 0x1010,
     "Incorrect syndrome 00000000.00000003. Not a single bit CE\n"},
    {"two-core, no syndrome: other half and report", 0x18, 0, 0xffffffff0, 0xfffffffe0,
     "Incorrect syndrome 00000000.00000000. Not a single bit CE\n"},
    {"first model, check bit: unchanged", 0x14, 0x001, 0x1000, 0x1000, ""},
    {"first model, double flip: unchanged, silent", 0x14, 0x003, 0x1000, 0x1000, ""},
    {"later single-core, check bit: unchanged", 0x15, 0x100, 0x1010, 0x1010, ""},
};

class AfarTest : public SyndromeTest, public ::testing::WithParamInterface<afar_case> {};

TEST_P(AfarTest, MovesToTheOtherHalfOnlyOnTwoCoreModels) {
    const afar_case& c = GetParam();
    // The model is chosen before the run because the same AFSR and address give different answers
    // per model: syndrome 0x001 at 0x1000 yields 0x1010 on 0x19 but 0x1000 on 0x14.
    use_board(c.model, 1);
    report_every_error();
    uint64_t afar = 0;
    body = [&] { afar = fw::get_ecc_afar(c.afsr, c.afar); };
    run_to_end();
    EXPECT_EQ(afar, c.expected);
    EXPECT_EQ(published(), c.message.empty() ? "" : async_header + c.message);
}

INSTANTIATE_TEST_SUITE_P(Models, AfarTest, ::testing::ValuesIn(afar_cases));

}  // namespace
}  // namespace fwtest
