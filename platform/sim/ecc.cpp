// The check equations of the data and memory-tag codes.
#include "platform/sim/ecc.h"

#include <array>
#include <bit>
#include <stdexcept>
#include <string>

namespace sim::ecc {

namespace {

// Check bit c is the parity of the data bits its masks select.
struct equation {
    // `high` masks the doubleword at the lower address and `low` the other, the order in which
    // check_bits takes its arguments.
    uint64_t high;
    uint64_t low;
};
constexpr std::array<equation, 9> data_equations = {{
    {0x488800022100014c, 0x46bffffeccd1177f},  // check bit 0
    {0x14424f1010249184, 0x42fccc81331ff77f},  // check bit 1
    {0x22c1222808184aaf, 0x8898827c222f1ffe},  // check bit 2
    {0xe1241121848292b8, 0xf7632203e131ccf1},  // check bit 3
    {0x901c88d84288aafe, 0x7f5511421b113809},  // check bit 4
    {0x8f338c87c044c6ef, 0x1d49412184882487},  // check bit 5
    {0x7ff8f4443e411911, 0xf552181014448344},  // check bit 6
    {0xfeeff8cc81333f42, 0x2189240808f24228},  // check bit 7
    {0xfee88b337ffffd62, 0x3280008440001112},  // check bit 8
}};
constexpr unsigned data_positions = 128;
constexpr uint16_t check_mask = 0x1ff;

// Tag check bit c is the parity of the tag bits its mask selects.
constexpr std::array<uint8_t, 4> tag_equations = {0b111, 0b011, 0b101, 0b110};
constexpr unsigned tag_value_positions = 3;
constexpr uint8_t tag_value_mask = 0x7;
constexpr uint8_t tag_check_mask = 0xf;

unsigned parity(uint64_t v) { return static_cast<unsigned>(std::popcount(v) & 1); }

// This runs before the position is used as a shift count, because shifting by the operand's width
// or more is undefined.
void check_position(unsigned position, unsigned positions, const char* what) {
    if (position >= positions) {
        throw std::out_of_range(std::string(what) + " has no bit position " +
                                std::to_string(position));
    }
}

}  // namespace

uint16_t check_bits(uint64_t high, uint64_t low) {
    uint16_t check = 0;
    for (unsigned c = 0; c < data_equations.size(); ++c) {
        const equation& e = data_equations[c];
        // The XOR of the two halves' parities is the parity of all 128 data bits under the masks.
        // With only data bit 0 set, equations 0, 1, 3, 4 and 5 select it, so the result is 0x03b.
        check |= static_cast<uint16_t>((parity(high & e.high) ^ parity(low & e.low)) << c);
    }
    return check;
}

chunk encode(uint64_t high, uint64_t low) { return {high, low, check_bits(high, low)}; }

chunk flip(chunk c, unsigned position) {
    check_position(position, chunk_positions, "a 16-byte ECC chunk");
    if (position < 64) {
        c.low ^= uint64_t{1} << position;
    } else if (position < data_positions) {
        c.high ^= uint64_t{1} << (position - 64);
    } else {
        // Position 136 becomes 136 - 128 = 8, the highest bit that check_mask keeps.
        c.check = static_cast<uint16_t>(c.check ^ (1u << (position - data_positions)));
    }
    return c;
}

uint16_t syndrome(const chunk& c) {
    // A flipped check bit shows up as that bit alone, while a flipped data bit shows every
    // equation that selects it: inverting position 0 of an encoded chunk gives 0x03b. Stored bits
    // above bit 8 are ignored.
    return static_cast<uint16_t>((c.check ^ check_bits(c.high, c.low)) & check_mask);
}

uint8_t tag_check_bits(uint8_t value) {
    uint8_t check = 0;
    for (unsigned c = 0; c < tag_equations.size(); ++c) {
        // Tag value 1 is selected by the first three masks and not by 0b110, so its check bits are
        // 0b0111.
        check |= static_cast<uint8_t>(parity(value & tag_value_mask & tag_equations[c]) << c);
    }
    return check;
}

tag encode_tag(uint8_t value) {
    // Only three bits are stored, so a value of 9 is kept as 1 and gets the check bits of 1.
    const uint8_t v = value & tag_value_mask;
    return {v, tag_check_bits(v)};
}

tag flip(tag t, unsigned position) {
    check_position(position, tag_positions, "a memory tag");
    if (position < tag_value_positions) {
        t.value = static_cast<uint8_t>(t.value ^ (1u << position));
    } else {
        t.check = static_cast<uint8_t>(t.check ^ (1u << (position - tag_value_positions)));
    }
    return t;
}

uint8_t syndrome(const tag& t) {
    return static_cast<uint8_t>((t.check ^ tag_check_bits(t.value)) & tag_check_mask);
}

}  // namespace sim::ecc
