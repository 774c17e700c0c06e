// The fast data MMU miss: memory below the I/O space is mapped to itself on demand, so the
// firmware reaches its image and the board's memory by their own addresses once the data MMU is
// on; any other address is left unmapped and the miss is an unexpected trap.
#include "errors/error_traps.h"
#include "hw/hw.h"
#include "testfw/printf.h"

namespace fw {

namespace {
constexpr uint64_t tag_access = 0x30;
constexpr uint64_t page_bits = 0x7ffffffe000;  // bits 42:13 of the tag access register
constexpr uint64_t mapped_below = 0x3ffffffffff;
// Valid, 4 MB, physically and virtually cacheable, writable, global.
constexpr uint64_t identity_tte = 0xe000000000000033;
}  // namespace

uint32_t fd_miss_handler() {
    const uint64_t page = ldxa(tag_access, asi::dmmu) & page_bits;
    if (page >= mapped_below) {
        printf("Data mmu miss not handled for %L\n", page);
        return 2;
    }
    stxa(0, asi::dtlb_data_in, identity_tte | page);
    membar_sync();
    return 1;
}

}  // namespace fw
