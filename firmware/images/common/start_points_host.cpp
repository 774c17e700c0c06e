// The start points of the images on the host. The simulated processor's register windows are
// notional, so the start-point steps are plain register writes here; on the target they are
// assembly (platform/sparc64/start.S), which moves the caller's stack pointer into window 0.
#if !defined(TORVEL_SPARC64)

#include "hw/hw.h"
#include "images/start_points.h"

namespace fw {

namespace {

// A clean register-window state and the image's own trap table at its link address 0.
void start_point_common() {
    wrpr(pr::cwp, 0);
    wrpr(pr::tba, 0);
    wrpr(pr::cansave, 6);
    wrpr(pr::canrestore, 0);
    wrpr(pr::otherwin, 0);
    wrpr(pr::cleanwin, 6);
}

}  // namespace

void exp_start_point() {
    start_point_common();
    exp_post_main();
}

void pci_start_point() {
    start_point_common();
    pci_post_main();
}

void nuvaro_start_point() {
    start_point_common();
    nuvaro_post_main();
}

}  // namespace fw

#endif
