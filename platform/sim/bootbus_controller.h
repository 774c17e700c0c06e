// The boot-bus controller's register window at 0x7fff0800000: the chip-position register that
// tells the board's two processor chips apart, and the reset control register.
#pragma once

#include <cstdint>

#include "platform/sim/device.h"
#include "platform/sim/reg_file.h"
#include "platform/sim/system_clock.h"

namespace sim {

class bootbus_controller final : public device {
public:
    static constexpr uint64_t base = 0x7fff0800000;
    static constexpr uint64_t window = 0x100000;
    static constexpr uint64_t chip_position = 0x50;  // 32-bit, low 5 bits; bit 0 = chip
    static constexpr uint64_t reset_control = 0x60;  // 32-bit
    static constexpr uint64_t stop_stick = 0x4;      // reset control: the system tick holds

    explicit bootbus_controller(system_clock& clock);

    uint64_t read(uint64_t addr, unsigned size, int cpu) override;
    void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override;

private:
    system_clock& clock_;
    reg_file regs_;
};

}  // namespace sim
