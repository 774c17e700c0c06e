// The ECC the board's memory and external caches keep beside their data, as the hardware
// computes it: 9 check bits per 16-byte chunk, 4 per 3-bit memory tag. A model that stores data
// keeps the check bits written with it; a fault flips a stored bit; a read reports the syndrome
// (check bits stored XOR check bits of the data read), 0 for a clean chunk.
//
// The generator holds the codes' check equations, one data-bit mask per check bit, written for
// the sim on its own. The firmware decodes with its table of syndromes per bit; the two agree
// only when both are right, which the tests check for every bit.
#pragma once

#include <cstdint>

namespace sim::ecc {

// A 16-byte chunk: data high:low (high is the doubleword at the lower address) and its check
// bits. Bit positions: 0..63 the bits of `low`, 64..127 those of `high`, 128..136 check bits 0..8.
struct chunk {
    uint64_t high = 0;
    uint64_t low = 0;
    uint16_t check = 0;
};
inline constexpr unsigned chunk_positions = 137;

uint16_t check_bits(uint64_t high, uint64_t low);
// The chunk as it is written: the data with its check bits.
chunk encode(uint64_t high, uint64_t low);
// `c` with the bit at `position` inverted; std::out_of_range past the last position.
chunk flip(chunk c, unsigned position);
uint16_t syndrome(const chunk& c);

// A memory tag: 3 tag bits and its check bits. Positions: 0..2 the tag bits, 3..6 check bits 0..3.
struct tag {
    uint8_t value = 0;
    uint8_t check = 0;
};
inline constexpr unsigned tag_positions = 7;

uint8_t tag_check_bits(uint8_t value);
tag encode_tag(uint8_t value);
tag flip(tag t, unsigned position);
uint8_t syndrome(const tag& t);

}  // namespace sim::ecc
