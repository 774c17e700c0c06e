#include "platform/sim/bootbus_controller.h"

namespace sim {

namespace {
enum : size_t { chip_position_reg, reset_control_reg };

// The chip-position register reads differently for each chip; its table value is a placeholder
// that read() replaces.
constexpr reg_def registers[] = {
    {"chip_position", bootbus_controller::chip_position, 4, 0, 0},
    {"reset_control", bootbus_controller::reset_control, 4, 0, bootbus_controller::stop_stick},
};
}  // namespace

bootbus_controller::bootbus_controller(system_clock& clock) : clock_(clock), regs_(registers) {}

uint64_t bootbus_controller::read(uint64_t addr, unsigned size, int cpu) {
    // Processors 0 and 2 sit on chip 0, 1 and 3 on chip 1; the SC is on neither.
    regs_.set(chip_position_reg, cpu >= 0 ? static_cast<uint64_t>(cpu & 1) : 0);
    return regs_.read(addr - base, size);
}

void bootbus_controller::write(uint64_t addr, unsigned size, uint64_t value, int) {
    regs_.write(addr - base, size, value);
    clock_.set_stopped((regs_.value(reset_control_reg) & stop_stick) != 0);
}

}  // namespace sim
