// The sim's check-bit generator as a code: a clean chunk reads syndrome 0, the check bits are
// linear in the data, every single flipped bit has its own odd-weight syndrome (so it can be
// corrected) and every double flip an even, non-zero one (so it is detected, never
// miscorrected); the same for memory tags.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/sim/ecc.h"

namespace simtest {
namespace {

// One 128-bit chunk of data as two doublewords: `low` holds data bits 0 to 63 and `high` bits 64
// to 127, the order in which flip() counts positions.
struct data_pattern {
    uint64_t high;
    uint64_t low;
};
const data_pattern patterns[] = {
    {0, 0},
    {~uint64_t{0}, ~uint64_t{0}},
    {0x0123456789abcdef, 0xfedcba9876543210},
    {0xaaaaaaaaaaaaaaaa, 0x5555555555555555},
    {0x8000000000000001, 0x0000000000000001},
};

// The syndrome a flip at `position` gives on the zero chunk.
uint16_t column(unsigned position) {
    // Zero data encodes to zero check bits, so what is left after the flip is that position's own
    // syndrome with nothing mixed in.
    return sim::ecc::syndrome(sim::ecc::flip(sim::ecc::encode(0, 0), position));
}

TEST(EccTest, CleanChunksReadSyndromeZero) {
    // A linear code must map zero to zero; a check bit stored inverted would already fail here.
    EXPECT_EQ(sim::ecc::check_bits(0, 0), 0);
    for (const data_pattern& p : patterns) {
        EXPECT_EQ(sim::ecc::syndrome(sim::ecc::encode(p.high, p.low)), 0)
            << std::hex << p.high << ':' << p.low;
    }
}

TEST(EccTest, FirstBitOfEachDoubleword) {
    // The arguments are high, then low, so (0, 1) is data bit 0 and (1, 0) is data bit 64. Swapped
    // doublewords would swap the two expected values.
    EXPECT_EQ(sim::ecc::check_bits(0, 1), 0x03b);
    EXPECT_EQ(sim::ecc::check_bits(1, 0), 0x064);
}

TEST(EccTest, CheckBitsAreTheXorOfTheDataBitsColumns) {
    for (const data_pattern& p : patterns) {
        // Rebuilds the check bits one data bit at a time. With bits 0 and 64 set, for example, the
        // sum is 0x03b ^ 0x064 = 0x05f.
        uint16_t sum = 0;
        for (unsigned bit = 0; bit < 64; ++bit) {
            if ((p.low >> bit) & 1) {
                sum ^= sim::ecc::check_bits(0, uint64_t{1} << bit);
            }
            if ((p.high >> bit) & 1) {
                sum ^= sim::ecc::check_bits(uint64_t{1} << bit, 0);
            }
        }
        EXPECT_EQ(sim::ecc::check_bits(p.high, p.low), sum) << std::hex << p.high << ':' << p.low;
    }
}

TEST(EccTest, EverySingleFlipHasItsOwnOddSyndromeWhateverTheData) {
    std::set<uint16_t> seen;
    for (unsigned position = 0; position < sim::ecc::chunk_positions; ++position) {
        const uint16_t s = column(position);
        const int weight = std::popcount(s);
        // Data positions have columns of weight 3 or 5 and check positions of weight 1. All are
        // odd, and the double-flip test depends on that.
        if (position < 128) {
            EXPECT_TRUE(weight == 3 || weight == 5) << "data bit " << position;
        } else {
            EXPECT_EQ(s, 1u << (position - 128)) << "check bit " << position - 128;
        }
        // insert() reports false for a value already in the set: two positions with one syndrome
        // could not be told apart when correcting.
        EXPECT_TRUE(seen.insert(s).second) << "position " << position << " repeats " << s;
        for (const data_pattern& p : patterns) {
            // The data must cancel out, so the same flip gives the column found on the zero chunk
            // for each pattern.
            EXPECT_EQ(sim::ecc::syndrome(sim::ecc::flip(sim::ecc::encode(p.high, p.low), position)),
                      s)
                << "position " << position;
        }
    }
}

TEST(EccTest, EveryDoubleFlipIsDetectedAndNamesNoSingleBit) {
    std::set<uint16_t> singles;
    for (unsigned position = 0; position < sim::ecc::chunk_positions; ++position) {
        singles.insert(column(position));
    }
    const sim::ecc::chunk clean = sim::ecc::encode(0x0123456789abcdef, 0xfedcba9876543210);
    for (unsigned a = 0; a < sim::ecc::chunk_positions; ++a) {
        // Starting at a + 1 visits each pair once and leaves out b == a, where the second flip
        // would undo the first and give syndrome 0.
        for (unsigned b = a + 1; b < sim::ecc::chunk_positions; ++b) {
            const uint16_t s = sim::ecc::syndrome(sim::ecc::flip(sim::ecc::flip(clean, a), b));
            ASSERT_NE(s, 0) << a << ',' << b;
            // Two odd columns always XOR to an even weight: bits 0 and 64 give 0x05f, which has
            // six bits set. ASSERT ends the test at the first bad pair instead of reporting
            // thousands.
            ASSERT_EQ(std::popcount(s) % 2, 0) << a << ',' << b;
            ASSERT_EQ(singles.count(s), 0u) << a << ',' << b;
        }
    }
}

TEST(EccTest, FlipTwiceRestoresAndPositionsEndAtTheCheckBits) {
    const sim::ecc::chunk clean = sim::ecc::encode(0x0123456789abcdef, 0xfedcba9876543210);
    for (unsigned position = 0; position < sim::ecc::chunk_positions; ++position) {
        const sim::ecc::chunk back = sim::ecc::flip(sim::ecc::flip(clean, position), position);
        EXPECT_EQ(back.high, clean.high);
        EXPECT_EQ(back.low, clean.low);
        EXPECT_EQ(back.check, clean.check);
    }
    // Pins the numbering at its three boundaries: 0 starts `low`, 64 starts `high`, and 136 is
    // check bit 136 - 128 = 8, mask 0x100.
    EXPECT_EQ(sim::ecc::flip(clean, 0).low, clean.low ^ 1);
    EXPECT_EQ(sim::ecc::flip(clean, 64).high, clean.high ^ 1);
    EXPECT_EQ(sim::ecc::flip(clean, 136).check, clean.check ^ 0x100);
    EXPECT_THROW(sim::ecc::flip(clean, sim::ecc::chunk_positions), std::out_of_range);
}

TEST(EccTest, StoredBitsAboveTheCodeDoNotShowInTheSyndrome) {
    sim::ecc::chunk c = sim::ecc::encode(5, 7);
    // The code has nine check bits, 0 to 8, so 0xfe00 sets just the unused bits 9 to 15.
    // syndrome() has to ignore them, or a clean chunk would read as bad.
    c.check |= 0xfe00;
    EXPECT_EQ(sim::ecc::syndrome(c), 0);
    sim::ecc::tag t = sim::ecc::encode_tag(5);
    t.check |= 0xf0;
    EXPECT_EQ(sim::ecc::syndrome(t), 0);
}

// ---- Memory tags.
TEST(EccTagTest, TagCodeCorrectsSinglesAndDetectsDoubles) {
    // Expected syndrome by flip position: 0 to 2 are the tag's value bits, with weight 3, and 3 to
    // 6 its check bits, with weight 1. Flipping bits 0 and 1 gives 0x7 ^ 0xb = 0xc, which is even
    // and not zero.
    const std::vector<uint8_t> columns = {0x7, 0xb, 0xd, 0x1, 0x2, 0x4, 0x8};
    // Three bits make eight values, few enough to try them all rather than rely on linearity. The
    // unary plus in the messages prints the uint8_t as a number, not as a character.
    for (uint8_t value = 0; value < 8; ++value) {
        const sim::ecc::tag clean = sim::ecc::encode_tag(value);
        EXPECT_EQ(sim::ecc::syndrome(clean), 0) << +value;
        for (unsigned a = 0; a < sim::ecc::tag_positions; ++a) {
            const sim::ecc::tag one = sim::ecc::flip(clean, a);
            EXPECT_EQ(sim::ecc::syndrome(one), columns[a]) << "tag " << +value << " bit " << a;
            for (unsigned b = a + 1; b < sim::ecc::tag_positions; ++b) {
                // `one` already carries the flip at a, so this is the double error of a and b.
                const uint8_t s = sim::ecc::syndrome(sim::ecc::flip(one, b));
                EXPECT_NE(s, 0) << a << ',' << b;
                EXPECT_EQ(std::popcount(s) % 2, 0) << a << ',' << b;
            }
        }
    }
    EXPECT_EQ(sim::ecc::encode_tag(0xff).value, 0x7) << "a tag has three bits";
    EXPECT_THROW(sim::ecc::flip(sim::ecc::encode_tag(0), sim::ecc::tag_positions),
                 std::out_of_range);
}

}  // namespace
}  // namespace simtest
