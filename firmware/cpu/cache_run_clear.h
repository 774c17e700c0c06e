// Zeroing memory from a loop that runs from the cache, so that clearing memory never depends on
// fetching instructions from the memory being cleared.
#pragma once

#include <cstdint>

namespace fw {

// Zeroes [start, end) with 64-byte block-commit stores from a loop made cache-resident, then
// invalidates the data cache, ends the run (invalidating the whole destination cache when `flag`
// is nonzero, else only the run's lines) and invalidates the write cache; 1, also when core 1 of
// a Zelvan skips the clear because core 0 runs.
uint32_t mem_clear_flag(uint64_t start, uint64_t end, uint32_t flag);
// mem_clear_flag(start, end, 1).
uint32_t mem_clear(uint64_t start, uint64_t end);

// The loop itself, as it is called at its cache address: block-commit stores of the zeroed bank
// f16 ... f30 at start, start + 64, ... while the address is below end (signed), then a barrier.
// It calls nothing and touches no memory but the range.
extern "C" uint64_t mem_clear_loop(uint64_t start, uint64_t end, uint64_t, uint64_t, uint64_t);

#if !defined(TORVEL_SPARC64)
// The loop's size on the host, where its body is image bytes rather than instructions: that of
// the target's eleven instructions.
inline constexpr uint32_t mem_clear_loop_bytes = 0x2C;
#endif

}  // namespace fw
