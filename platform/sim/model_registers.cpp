#include "platform/sim/model_registers.h"

#include "platform/sim/cpu.h"

namespace sim {

namespace {
constexpr uint16_t first_model_with_secondary = 0x15;
constexpr uint16_t model_with_extended_status = 0x19;
}  // namespace

void install_model_registers(processor& cpu) {
    asi_map& r = cpu.internal_registers();
    const auto model = static_cast<uint16_t>(cpu.state().ver >> 32);
    r.add_plain(fw::asi::async_fault_status, {0x00});
    r.add_plain(fw::asi::async_fault_addr, {0x00});
    if (model >= first_model_with_secondary) {
        r.add_plain(fw::asi::async_fault_status, {0x08});
        r.add_plain(fw::asi::async_fault_addr, {0x08});
    }
    if (model == model_with_extended_status) {
        r.add_plain(fw::asi::async_fault_status, {0x10, 0x18});
    }
}

}  // namespace sim
