// Services the command set names whose subsystems are not in the images yet. Each says so on
// the console and fails, so the SC sees result 2 rather than a silent success; the subsystem that
// provides the real function removes its entry here.
#include "board/mapping.h"
#include "board/memory.h"
#include "cpu/dump.h"
#include "dcb/command.h"
#include "errors/error_traps.h"
#include "errors/locate.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "testfw/printf.h"

namespace fw {

namespace {
uint32_t not_built(const char* what) {
    printf("%s is not built into this image yet\n", addr_of(what));
    return 2;
}
}  // namespace

int32_t xco_get_ioc_lpa_base(uint32_t, uint32_t*, uint32_t*) {
    not_built("xco_get_ioc_lpa_base");
    return -1;
}

}  // namespace fw
