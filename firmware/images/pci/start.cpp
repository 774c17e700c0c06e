// Main loop and banner shared by both PCI images (their start point: platform/sparc64/start.S
// on the target, images/common/start_points_host.cpp on the host).
#include "cpu/cache_run.h"
#include "dcb/command.h"
#include "dcb/sram.h"
#include "hw/hw.h"
#include "images/start_points.h"
#include "testfw/printf.h"

namespace fw {

namespace pci {
void post_banner() { vprintf("%s\n", addr_of("@(#) pci torvel \t5.19.6 \t2006/05/09 21:39")); }
}  // namespace pci

void pci_post_main() {
    load_local_csrm_pointers();
    load_given_mbx_msg_pointers();
    ecache_geometry_init();
    vprintf("PCI IO post code running from memory\n");
    pci::post_banner();
    command_loop();
}

}  // namespace fw
