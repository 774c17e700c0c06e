// The start-point steps shared by every image: a clean register-window state and the image's
// own trap table, then the image's main loop.
#include "images/start_common.h"

#include "hw/hw.h"

namespace fw {

void start_point_common() {
    // The caller's stack stays valid: on the host the stack is the thread's own, on the target
    // the assembly start point carries %sp into window 0 before it gets here.
    wrpr(pr::cwp, 0);
    wrpr(pr::tba, 0);
    wrpr(pr::cansave, 6);
    wrpr(pr::canrestore, 0);
    wrpr(pr::otherwin, 0);
    wrpr(pr::cleanwin, 6);
}

}  // namespace fw
