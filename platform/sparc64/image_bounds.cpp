// Image addresses on the target: the image runs at its link address, so an object's address is
// its image address, and the image ends where the linker script puts torvel_image_end.
#include "hw/hw.h"

extern "C" const char torvel_image_end[];

namespace fw {

uint64_t image_addr(const void* object) { return addr_of(object); }

uint64_t image_limit() { return addr_of(torvel_image_end); }

}  // namespace fw
