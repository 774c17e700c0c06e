/*
 * Takes the mask byte from the version register: 0x21000000 gives 0x21.
 */
#include "cpu/model.h"

#include "hw/hw.h"

namespace fw {

uint32_t cpu_mask_rev() { return static_cast<uint32_t>((rdpr(pr::ver) >> 24) & 0xff); }

}  // namespace fw
