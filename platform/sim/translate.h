// The data MMU's part in a primary-space access: with the data MMU on (bit 3 of the data-cache
// unit control register) a virtual address goes through the data TLB in the primary context;
// with it off the address is physical. The host program's own memory is never translated (the
// caller keeps it apart).
#pragma once

#include <cstdint>

namespace sim {

class processor;

struct data_translation {
    uint64_t pa;
    uint32_t trap;  // 0, or the trap the access raises
};

// What `va` becomes for a load or a store. A virtual address no entry maps raises the fast data
// MMU miss with the tag access register holding the page and context; a store through an entry
// without the writable bit raises the fast data access protection trap.
data_translation translate_data(processor& cpu, uint64_t va, bool store);

}  // namespace sim
