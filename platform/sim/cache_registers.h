// The processor's cache control registers and the diagnostic arrays of its on-chip caches, as
// far as software can see them: the data-cache-unit control register, the second- and
// third-level (external-cache) control registers, the data-cache data, tag, snoop-tag and
// micro-tag arrays, the write-cache arrays, and the external-cache tag and staging access.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

class processor;

// Bits of a register that do not take the value written: stuck at 0 or at 1.
struct stuck_bits {
    uint64_t zero = 0;
    uint64_t one = 0;
    uint64_t apply(uint64_t v) const { return (v & ~zero) | one; }
};

// What the arrays hold before software clears them: none of it is a valid line.
inline constexpr uint64_t power_on_pattern = 0xA5A5A5A5A5A5A5A5;

// 32 bytes of a cache line as the hardware keeps them: four doublewords (the first at the lower
// address) and the check-bit word they were written with, the first pair's 9 check bits in bits
// 17:9, the second pair's in bits 8:0.
struct cache_half {
    std::array<uint64_t, 4> data{};
    uint64_t check = 0;
};

struct cache_state {
    uint64_t dcu = 0;  // data-cache-unit control (0x45); bit 2 instruction MMU, bit 3 data MMU
    stuck_bits dcu_stuck;
    // Address space 0x46: 8 KB of data at 8-byte steps; a second 8 KB at 0x10000 on the model
    // with the third-level cache.
    std::vector<uint64_t> dcache_data;
    std::vector<uint64_t> dcache_data_high;
    // 0x47 tags, 0x44 snoop tags, 0x43 micro-tags: 2048 entries at 0x20-byte steps (the
    // micro-tags' way in address bits 15:14).
    std::vector<uint64_t> dcache_tags;
    std::vector<uint64_t> dcache_snoop_tags;
    std::vector<uint64_t> dcache_utags;
    // Write cache: 0x38 valid bits at 0x40-byte steps, 32 entries at 0 and 32 at 0x1000; 0x3a
    // tags and 0x3b snoop tags, 32 entries each. The model with the third-level cache has only
    // the first 32 valid bits.
    std::vector<uint64_t> wcache_valid;
    std::vector<uint64_t> wcache_valid_high;
    std::vector<uint64_t> wcache_tags;
    std::vector<uint64_t> wcache_snoop;
    // External-cache tags (0x4e) by address; an address never written (or written 0) reads 0
    // and is not kept. On the model with the third-level cache bit 25 of the address is a write
    // flag, not part of where the tag is (ways in bits 24:23, lines in 22:6).
    std::map<uint64_t, uint64_t> ecache_tags;
    // The staging registers (0x74 at 0x00 ... 0x18, the check-bit word at 0x20) and the halves
    // committed from them (0x76) by the commit address without its low five bits.
    std::array<uint64_t, 5> staging{};
    std::map<uint64_t, cache_half> ecache_data;
    // Zelvan's second level: tags (0x6c) by line | way (bits 20:6), data (0x6b) halves by line |
    // way | half (bits 20:5). Tags written 0 are not kept.
    std::map<uint64_t, uint64_t> l2_tags;
    std::map<uint64_t, cache_half> l2_data;
};

// Registers the cache control registers and diagnostic arrays of `cpu`, kept in cpu.caches().
void install_cache_registers(processor& cpu);

}  // namespace sim
