// Where an agent finds its expander's PELLUX system registers.
#include "exp/pellux/pellux.h"
#include "exp/pellux/pellux_messages.h"
#include "hw/hw.h"
#include "testfw/errors.h"

namespace fw {

namespace {

constexpr uint64_t pellux_space = 0x40000000000;
constexpr uint32_t expander_field = 0x3e0;  // agent-id bits 9:5
// The shift needs a 64-bit operand: expanders 16 to 31 set bit 32, which a 32-bit shift would
// drop.
constexpr uint32_t expander_shift = 23;     // bits 9:5 land at 32:28: a 256 MB window each
constexpr uint64_t slot_window[2] = {0xf000000, 0xf800000};

}  // namespace

int32_t get_slot(uint32_t aid, uint32_t* slot) {
    const uint32_t device = aid & 0x1f;
    if (device <= 7) {
        *slot = 0;
        return 0;
    }
    if (device == 8 || device == 9 || device == 12 || device == 13) {
        *slot = 1;
        return 0;
    }
    // Devices 10, 11 and 14 to 31 end here, with *slot left unwritten.
    Error_func(pellux_illegal_device_txt, addr_of(pellux_get_slot_name_txt), aid);
    return -1;
}

// For aid 0x48 and offset 0xe0, the field 0x40 shifts to 0x20000000 and device 8 gives slot 1, so
// the address is 0x4002f8000e0. On failure *addr stays unwritten.
uint32_t get_pellux_sysreg_addr(uint32_t aid, int32_t offset, uint64_t* addr) {
    uint32_t slot = 0;
    if (get_slot(aid, &slot) != 0) {
        Error_func(pellux_slot_failed_txt, addr_of(pellux_sysreg_addr_name_txt));
        return 2;
    }
    *addr = pellux_space + (uint64_t{aid & expander_field} << expander_shift) + slot_window[slot] +
            static_cast<uint64_t>(static_cast<int64_t>(offset));
    return 0;
}

}  // namespace fw
