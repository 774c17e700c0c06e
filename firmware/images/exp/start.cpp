// Main loop of the exp image (its start point: platform/sparc64/start.S on the target,
// images/common/start_points_host.cpp on the host).
#include "hw/hw.h"
#include "images/start_points.h"

namespace fw {

void exp_post_main() {
    // The command loop is not part of this image yet: the processor stops here.
    halt();
}

}  // namespace fw
