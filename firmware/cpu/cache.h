// The on-chip caches: enables of the first-, second- and third-level caches, the third-level
// error enable, and the clears of the data cache, its micro-tags and the write cache.
#pragma once

#include <cstdint>

namespace fw {

// Data-cache-unit control: instruction cache on; 1. Data cache on.
uint32_t icache_enable();
void dcache_enable();
// Every data-cache tag cleared.
void dcache_invalidate();
// Data, tags and snoop tags cleared, then the micro-tags set; 1.
uint32_t dcache_init();
// Micro-tag of way w := w in every entry of the four ways.
void dcache_microtag_init();
// Second-level (L2CR bit 8) and third-level (L3CR bit 39) cache on, by clearing their disables.
void l2cache_enable();
void l3cache_enable();
// 1 when the feature word leaves the level on (bit 12 for L2, bit 14 for L3 clear), else 0.
uint32_t l2cache_is_L2_enabled(uint64_t features);
uint32_t l3cache_is_L3_enabled(uint64_t features);
// Error enable register := 0xB, shown at test-case verbosity as read back.
void l3cache_error_enable();
// Every write-cache entry invalid: the model's own arrays.
void wcache_invalidate();
void zelvan_wcache_invalidate();

}  // namespace fw
