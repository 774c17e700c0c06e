// The data MMU's part in a primary-space access: with the data MMU on (bit 3 of the data-cache
// unit control register) a virtual address goes through the data TLB in the primary context;
// with it off the address is physical.
#pragma once

#include <cstdint>

namespace sim {

class processor;

struct data_translation {
    uint64_t pa;
    uint32_t trap;        // 0, or the trap the access raises
    bool mapped = false;  // a data TLB entry gave pa (the data MMU is on)
};

inline constexpr uint32_t fast_data_mmu_miss = 0x68;
inline constexpr uint32_t fast_data_protection = 0x6c;

// What `va` becomes for a load or a store, looked up only: no register changes.
data_translation look_up_data(processor& cpu, uint64_t va, bool store);
// The data MMU's answer to an access: the look-up, and on a trap (the fast data MMU miss for a
// virtual address no entry maps, the fast data access protection trap for a store through an
// entry without the writable bit) the tag access register loaded with the page and context.
data_translation translate_data(processor& cpu, uint64_t va, bool store);

// True when [va, va + bytes) (aligned to bytes) translates as one piece: the data MMU is off, or
// one data-TLB entry maps all of it. Changes nothing.
bool translates_whole(processor& cpu, uint64_t va, uint64_t bytes);

// True when the simulated processor has no memory anywhere in [va, va + bytes), so that a plain
// access there may reach the host program's memory: with the data MMU on no data-TLB entry maps
// any of it; with it off nothing on the bus claims any byte and no cache line answers a load.
bool has_no_memory(processor& cpu, uint64_t va, uint64_t bytes);

}  // namespace sim
