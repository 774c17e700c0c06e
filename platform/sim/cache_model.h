// What the processor's caches do with the lines software writes into them through the
// diagnostic spaces (cache_registers.h): an instruction fetch or a cacheable load that hits a
// valid line is served from it, checked against its check bits. The model keeps no copy of
// memory: lines come only from those writes, and they answer only where no memory does.
//
// Geometry, as the model has it: the external cache of 0x14 and 0x15 is 8 MB of 512-byte lines
// (eight 64-byte sub-blocks), that of 0x18 8 MB of 128-byte lines (two), both direct-mapped by
// physical address; a tag holds the address bits above the cache size, shifted up by 1 (0x14),
// 2 (0x15) or 0 (0x18), over one 3-bit state per sub-block from bit 0. Zelvan (0x19) has a
// four-way second level of 0x2000 64-byte lines (tag: address bits 42:19 in place) and a
// four-way third level of 0x20000 lines (tag: address bits 42:23 one place up); a load that hits
// the third level moves the line into the second. A state of 0 is an invalid line.
//
// Running from the cache: code at an address of the cache-run window has no memory behind it,
// so a call there is a fetch from the cache. A cache-resident routine's body in the host image
// holds in every word its own image address (image_builder.h); the fetched first word names the
// routine, and the call runs it only when every word of its lines, spare line included, comes
// from a valid line with clean check bits and holds the body and then the filler.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

class processor;

inline constexpr uint64_t cache_run_window = 0x33F8F000000;
inline constexpr uint64_t cache_run_window_size = 0x2000;
inline constexpr uint32_t cache_run_filler = 0x30480000;

// Trap types of a fetch from the cache-run window.
inline constexpr uint32_t tt_inst_access_error = 0x0a;  // a miss: no memory answers
inline constexpr uint32_t tt_fast_ecc_error = 0x70;     // a line whose check bits disagree
inline constexpr uint32_t tt_fast_immu_miss = 0x64;     // the instruction MMU maps nothing there

// The location of the tag of the external-cache line that holds `addr` (an index or a physical
// address) on the single-level models.
uint64_t ecache_line_of(uint16_t model, uint64_t addr);

// A call into the cache-run window: the image address of the routine the cached lines at `addr`
// hold, or the trap the fetch takes.
struct cached_code {
    uint32_t trap;
    uint64_t routine;
};
cached_code fetch_cached_routine(processor& cpu, uint64_t addr);

// A cacheable load of `size` bytes at physical `pa` that no memory answered, served from a valid
// line with clean check bits; none when no such line holds it.
std::optional<uint64_t> cached_load(processor& cpu, uint64_t pa, unsigned size);
// Whether cached_load would serve physical `pa` (nothing changes).
bool cached_line(processor& cpu, uint64_t pa);

}  // namespace sim
