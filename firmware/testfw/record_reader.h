// The firmware's reader for the record views: the image's records are read with ordinary loads,
// which are big-endian like the records themselves.
#pragma once

#include <cstdint>

#include "hw/hw.h"

namespace fw {

struct image_reader {
    uint8_t ld8(uint64_t addr) const { return static_cast<uint8_t>(ldub(addr)); }
    uint16_t ld16(uint64_t addr) const { return static_cast<uint16_t>(lduh(addr)); }
    uint64_t ld64(uint64_t addr) const { return ldx(addr); }
};

}  // namespace fw
