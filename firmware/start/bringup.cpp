// Bring-up routines written over the hardware access interface. On the target init_ret_stack is
// assembly (platform/sparc64/bringup.S): its calls must be real call instructions.
#include "start/bringup.h"

#include <cstdint>

#include "hw/hw.h"

namespace fw {

namespace {
// The instruction-MMU tag access register.
constexpr uint64_t immu_tag_access = 0x30;
}  // namespace

#if !defined(TORVEL_SPARC64)
// The simulated processor has no return-address predictor to prime.
void init_ret_stack() {}
#endif

void sram_fast_init() {
    membar_sync();
    stxa(immu_tag_access, asi::immu, 0);
    membar_sync();
    stxa(0, asi::sram_init, 0);
    membar_sync();
}

void sram_fast_init_shared() {
    // flush needs an address the instruction MMU maps: the code running now is one.
    const auto here = reinterpret_cast<uintptr_t>(&sram_fast_init_shared);
    flush(here);
    stxa(0, asi::sram_init_shared, 0);
    membar_sync();
    flush(here);
}

}  // namespace fw
