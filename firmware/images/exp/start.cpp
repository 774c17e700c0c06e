// Start point and main loop of the exp image.
#include "hw/hw.h"
#include "images/start_common.h"
#include "images/start_points.h"

namespace fw {

void exp_start_point() {
    start_point_common();
    exp_post_main();
}

void exp_post_main() {
    // The command loop is not part of this image yet: the processor stops here.
    halt();
}

}  // namespace fw
