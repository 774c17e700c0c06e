// The link image's continuation of the reset path.
#include "start/reset.h"

namespace fw::linkio {

void torvel_main(uint64_t) {}

}  // namespace fw::linkio
