// Start point and main loop of the pci image.
#include "hw/hw.h"
#include "images/start_common.h"
#include "images/start_points.h"

namespace fw {

void pci_start_point() {
    start_point_common();
    pci_post_main();
}

void pci_post_main() {
    // The command loop is not part of this image yet: the processor stops here.
    halt();
}

}  // namespace fw
