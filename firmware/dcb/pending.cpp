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
#include "xcall/xcall.h"

namespace fw {

namespace {
uint32_t not_built(const char* what) {
    printf("%s is not built into this image yet\n", addr_of(what));
    return 2;
}

// Until the error-trap handlers exist, a trap of their types is reported like any other
// unexpected trap; their result makes the dispatch unwind.
uint32_t report_as_unexpected() {
    ae_event();
    dump_cpu();
    return 3;
}
}  // namespace

void slave_service_xcall() { not_built("slave_service_xcall"); }
uint32_t enter_debugger() { return not_built("debugger"); }
uint32_t enter_relvin(uint32_t, uint64_t, uint64_t, uint64_t) { return not_built("enter_relvin"); }
int32_t xco_get_ioc_lpa_base(uint32_t, uint32_t*, uint32_t*) {
    not_built("xco_get_ioc_lpa_base");
    return -1;
}
void slave_service_imm_xcall() { not_built("slave_service_imm_xcall"); }

// The trap layer's services stay quiet: an expected trap must not turn into a failure.
uint32_t inst_acc_err_handler() { return report_as_unexpected(); }
uint32_t data_acc_err_handler() { return report_as_unexpected(); }
uint32_t ecc_err_handler(uint32_t) { return report_as_unexpected(); }
uint32_t fast_ecc_err_handler(uint32_t) { return report_as_unexpected(); }
uint32_t dcache_parity_handler() { return report_as_unexpected(); }
uint32_t icache_parity_handler() { return report_as_unexpected(); }
uint32_t fp_disabled_handler() { return 2; }

// The memory test's multibit locator belongs to the error handlers.
void locate_DIMM_mem_test_multibit_error(uint64_t, uint64_t) {
    not_built("locate_DIMM_mem_test_multibit_error");
}

}  // namespace fw
