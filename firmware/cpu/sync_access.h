// Internal-register accesses in the order the processor needs them: a barrier before every read
// so that earlier stores have landed, and one after every write so that it has taken effect
// before the next access.
#pragma once

#include <cstdint>

#include "hw/hw.h"

namespace fw {

inline uint64_t read_sync(uint32_t space, uint64_t addr = 0) {
    membar_sync();
    return ldxa(addr, space);
}

inline void write_sync(uint32_t space, uint64_t addr, uint64_t value) {
    stxa(addr, space, value);
    membar_sync();
}

}  // namespace fw
