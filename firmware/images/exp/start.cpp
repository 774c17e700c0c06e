// Main loop and banner of the expander image (its start point: platform/sparc64/start.S on
// the target, images/common/start_points_host.cpp on the host).
#include "cpu/cache_run.h"
#include "dcb/command.h"
#include "dcb/sram.h"
#include "hw/hw.h"
#include "images/start_points.h"
#include "testfw/printf.h"

namespace fw {

namespace exp {
void post_banner() { vprintf("%s\n", addr_of("@(#) expander torvel \t5.19.6 \t2006/05/09 21:40")); }
}  // namespace exp

void exp_post_main() {
    load_local_csrm_pointers();
    load_given_mbx_msg_pointers();
    ecache_geometry_init();
    vprintf("Expander post code running from memory\n");
    exp::post_banner();
    command_loop();
}

}  // namespace fw
