// The diagnostic-space layout shared by the code that writes cache lines directly: the staging
// registers that carry a half-line and its check bits, and the tag and data addresses of
// Zelvan's second- and third-level caches (64-byte lines, four ways each).
#pragma once

#include <cstdint>

namespace fw::cache_diag {

// Staging registers (space 0x74): four doublewords, then the check-bit word of the half-line
// with the first pair's check bits from bit 9.
inline constexpr uint64_t staging_check_bits = 0x20;
inline constexpr uint32_t check_bits_shift = 9;
// Added to a routine's size before rounding down to whole 64-byte lines: a spare line beyond
// the last one it touches.
inline constexpr uint64_t spare_and_round = 0xBF;

inline constexpr uint32_t cache_ways = 4;
// Second level: lines indexed by bits 18:6, ways at bit 19, tags at bit 22.
inline constexpr uint64_t l2_index_mask = 0x7FFC0;
inline constexpr uint32_t l2_way_shift = 19;
inline constexpr uint64_t l2_tag = 0x400000;
// Third level: 32-byte halves by bits 22:5, lines by 22:6, ways at bit 23, tag writes flagged
// by bit 25; the tag holds the address bits above the index one place up.
inline constexpr uint64_t l3_half_mask = 0x7FFFE0;
inline constexpr uint64_t l3_line_mask = 0x7FFFC0;
inline constexpr uint32_t l3_way_shift = 23;
inline constexpr uint64_t l3_tag_write = 0x2000000;
inline constexpr uint64_t l3_tag_pa_mask = 0xFFFFF000000;

}  // namespace fw::cache_diag
