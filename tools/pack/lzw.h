// The boot-firmware image's code stream: LZW with 9- to 14-bit codes packed least significant
// bit first, 0x100 clearing the table, 0x101 ending the section, new entries from 0x102 (the
// entry made right after a clear is 0x101, which no code names). The encoder follows the
// decoder's own bookkeeping of the code width, so a width change falls exactly where the decoder
// expects it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pack {

inline constexpr uint32_t clear_code = 0x100;
inline constexpr uint32_t end_code = 0x101;
inline constexpr uint32_t first_free = 0x102;
inline constexpr uint32_t table_size = 0x4000;
inline constexpr uint32_t max_bits = 14;
// The longest string one code may stand for: the decoder's stack holds 0x2000 bytes.
inline constexpr uint32_t max_string = 0x2000;

struct lzw_options {
    // Once the table is full, a clear follows when the input of the last check gap compressed
    // worse than the best ratio since the previous clear (as compress(1) does).
    uint32_t check_gap = 10000;
    // Test hook: a clear after every this many codes (0: never forced).
    uint32_t clear_every = 0;
    // Test hook: no end code (a section that simply runs out of input).
    bool end_code = true;
};

std::vector<uint8_t> lzw_compress(std::span<const uint8_t> data, const lzw_options& options = {});

// The section checksum of the image: bytes paired in order into big-endian 16-bit words summed
// in 16 bits, an unpaired last byte added as it is, the sum complemented, 0 given as 0xffff.
uint16_t section_checksum(std::span<const uint8_t> data);

}  // namespace pack
