// The trap dispatch: the image's entry for every trap type, which routes each type to the
// general, MMU, data-MMU-miss, interrupt or window entry and answers how the trapping
// instruction ends.
#pragma once

#include <cstdint>

#include "hw/hw.h"

namespace fw {

// Entered for every trap the image's table receives, with the trap type.
trap_return trap_entry(uint32_t tt);

}  // namespace fw
