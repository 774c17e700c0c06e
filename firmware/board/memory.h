// Memory services: test memory and the domain-memory commands.
#pragma once

#include <cstdint>

namespace fw {

inline constexpr uint64_t no_memory = ~uint64_t{0};

// Base of `size` bytes of memory this processor may use, or no_memory.
uint64_t get_mem(uint64_t size, uint32_t share);
// Expected-trap handler of get_mem's reads of another agent's registers: records the trap type
// and the fault status in info[0] and info[1]; continues after the two error types, refuses
// any other.
uint64_t getmem_trap_handler(uint64_t tt, uint64_t info);
// Whether [start, end) is memory: every byte of it lies in a bank that the caller's memory
// controller, or another controller of its agent group, decodes; on the halvex platform, in a
// valid slice record of the domain descriptor and below the end of the platform's memory
// (0x24000000000). An empty range is none.
bool range_is_memory(uint64_t start, uint64_t end);
uint32_t halvex_alloc_mem();
uint32_t halvex_dalloc_mem();
uint32_t halvex_dload();
uint32_t halvex_mem_clear();
void reset_reset_reason();

}  // namespace fw
