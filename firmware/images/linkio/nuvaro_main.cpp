// Main loop and banner of the link image (its start point: platform/sparc64/start.S on the
// target, images/common/start_points_host.cpp on the host).
#include "cpu/cache_run.h"
#include "dcb/command.h"
#include "dcb/sram.h"
#include "hw/hw.h"
#include "images/start_points.h"
#include "testfw/printf.h"

namespace fw {

namespace linkio {
void post_banner() {
    vprintf("%s\n", addr_of("@(#) torvel \t5.19.6 \t2006/05/09 21:40"));
    vprintf("Link I/O board power-on self-test\n");
    vprintf("Built in 2006 from the torvel source tree\n");
}
}  // namespace linkio

void nuvaro_post_main() {
    load_local_csrm_pointers();
    load_given_mbx_msg_pointers();
    ecache_geometry_init();
    linkio::post_banner();
    tprintf("%s %d %s %s \n", addr_of("nuvaro_main.cpp"), 23, addr_of("May  9 2006"),
            addr_of("21:40:13"));
    tprintf("\n");
    command_loop();
}

}  // namespace fw
