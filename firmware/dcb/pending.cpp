// Services the command set names whose subsystems are not in the images yet. Each says so on
// the console and fails, so the SC sees result 2 rather than a silent success; the subsystem that
// provides the real function removes its entry here.
#include "board/mapping.h"
#include "board/memory.h"
#include "cpu/features.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "testfw/printf.h"
#include "testfw/sequencer.h"
#include "xcall/xcall.h"

namespace fw {

namespace {
uint32_t not_built(const char* what) {
    printf("%s is not built into this image yet\n", addr_of(what));
    return 2;
}
}  // namespace

uint32_t subtest_seq(uint64_t) { return not_built("subtest_seq"); }
uint32_t map_torvel() { return not_built("map_torvel"); }
uint32_t map_iopost() { return not_built("map_iopost"); }
uint64_t get_mem(uint64_t, uint32_t) {
    not_built("get_mem");
    return no_memory;
}
uint32_t halvex_alloc_mem() { return not_built("halvex_alloc_mem"); }
uint32_t halvex_dalloc_mem() { return not_built("halvex_dalloc_mem"); }
uint32_t halvex_dload() { return not_built("halvex_dload"); }
uint32_t halvex_mem_clear() { return not_built("halvex_mem_clear"); }
void reset_reset_reason() { not_built("reset_reset_reason"); }
void set_ostrel_features() { not_built("set_ostrel_features"); }
void slave_service_xcall() { not_built("slave_service_xcall"); }
uint32_t enter_relvin(uint32_t, uint64_t, uint64_t, uint64_t) { return not_built("enter_relvin"); }
uint32_t setup_ssm(uint32_t) { return not_built("setup_ssm"); }
uint32_t map_isrm() { return not_built("map_isrm"); }

}  // namespace fw
