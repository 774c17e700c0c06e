/*
 * By default an SC transfer runs upwards through the range one byte at a time, so the device sees
 * n separate accesses.
 */
#include "platform/sim/device.h"

namespace sim {

void device::sc_read(uint64_t addr, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<uint8_t>(read(addr + i, 1, sc_initiator));
    }
}

void device::sc_write(uint64_t addr, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        write(addr + i, 1, src[i], sc_initiator);
    }
}

}  // namespace sim
