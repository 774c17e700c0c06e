// Running a routine from the cache: the routine's instructions are written, with their check
// bits and tags, straight into a cache through the diagnostic address spaces, at a physical
// address that has no memory behind it, so that not one instruction fetch reaches memory while
// the routine clears or stresses it. Also the line flushes and invalidations this needs, and the
// external-cache geometry they read.
//
// The line being written is staged in a local block of eight doublewords: the processor's
// scratch words in its record are five, too few for a 64-byte line.
#pragma once

#include <cstdint>

namespace fw {

// Where every routine is placed: no memory or device answers there. It is mapped virtual =
// physical in both TLBs.
inline constexpr uint64_t cache_run_addr = 0x33F8F000000;
// Instruction slots past the end of a routine up to the end of its last line: a branch to itself.
inline constexpr uint32_t cache_run_filler = 0x30480000;
// The most a routine may occupy in the cache.
inline constexpr uint64_t cache_run_max = 0x2000;

// The caller's run-flag byte (cleared before the set-up, kept until the clean-up).
namespace cache_run_flag {
inline constexpr uint8_t setup_done = 0x01;    // cleanup warns when it finds this clear
inline constexpr uint8_t core1_parked = 0x02;  // the clean-up releases core 1
inline constexpr uint8_t skipped = 0x04;       // core 1 while core 0 runs: do not call
inline constexpr uint8_t in_place = 0x08;      // no cache: the entry is the routine itself
}  // namespace cache_run_flag

// Destination cache codes of select_dest_cache.
namespace dest_cache {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t ecache = 1;
inline constexpr uint32_t l2 = 2;
inline constexpr uint32_t l3 = 3;
}  // namespace dest_cache

// Fills the caller's external-cache geometry words (ec_size ... ec_state_mask) with those of
// its model's external cache (the third-level cache on Zelvan).
void ecache_geometry_init();

// The external cache on the single-level models; on Zelvan the second-level cache, or the
// third-level one when the feature word disables the second, or none when it disables both.
uint32_t select_dest_cache();

// Makes the `size` bytes of code at `routine` cache-resident and stores the address to call in
// *entry, updating *flags (cache_run_flag); `name` appears only in the warning of an unknown
// destination.
void setup_for_cache_run(uint64_t routine, uint64_t size, uint8_t* flags, uint64_t* entry,
                         const char* name);
// Ends the run: removes the mapping (unless the routine ran in place), invalidates the whole
// destination cache (`full` nonzero) or the lines of the run, releases core 1 if the set-up
// parked it, and clears *flags.
void cleanup_after_cache_run(uint64_t size, uint8_t* flags, uint32_t full, const char* name);

// The installers: the routine's lines with their check bits and tags, then the mapping of dest.
void copy_2_ecache(uint64_t routine, uint64_t size, uint64_t dest);
// `exact` nonzero installs `size` bytes as given, without rounding, spare line or clipping.
void copy_2_l2cache(uint64_t routine, uint64_t size, uint64_t dest, uint32_t exact);
void copy_2_l3cache(uint64_t routine, uint64_t size, uint64_t dest);

// Pushes the external-cache line of `pa` out.
void flush_ecache_line(uint64_t pa);
void l2cache_flush_line(uint64_t pa);
void l3cache_flush_line(uint64_t pa);

// Invalidation of a whole cache, of the lines a routine of `size` bytes at `pa` occupies
// (spare line included), or of the line numbers [first, last) in every way (last capped at the
// cache's line count; 1).
void ecache_invalidate();
void ecache_invalidate_some(uint64_t size, uint64_t pa);
void l2cache_invalidate();
void l2cache_invalidate_some(uint64_t size, uint64_t pa);
uint32_t l2cache_invalidate_range(uint64_t first, uint64_t last);
void l3cache_invalidate();
void l3cache_invalidate_some(uint64_t size, uint64_t pa);
uint32_t l3cache_invalidate_range(uint64_t first, uint64_t last);

}  // namespace fw
