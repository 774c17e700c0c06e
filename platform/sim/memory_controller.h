// The memory controller of a processor chip as far as the firmware reads it: four decoding
// registers, one per bank, set at reset from the board's memory ranges that the chip decodes.
// The chip's own cores read them through address space 0x72 at 0x10 ... 0x28; any processor
// reads them in the configuration space of either core's agent id at 0x400010 ... 0x400028.
// Both paths reach the same registers, and stores through either change them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/board_config.h"
#include "platform/sim/bus.h"
#include "platform/sim/device.h"
#include "platform/sim/reg_file.h"

namespace sim {

class board;
class processor;

// Decoding register: bit 63 valid; the upper mask in bits 52:41 (bits 50:41 and 52 mask physical
// address bits 35:26 and 37, bit 51 is no mask bit); the upper match, physical address bits
// 42:26, in bits 36:20; the lower mask in bits 17:14 and the lower match in bits 11:8, over
// physical address bits 9:6 (the interleave). A bank maps the addresses whose bits 42:26, the
// masked ones cleared, equal the upper match and whose bits 9:6, masked alike, equal the lower
// match. A bank of the board is not interleaved: its lower mask is all ones and its upper mask is
// its size in 64 MB units less one, its match its base in those units.
inline constexpr uint64_t bank_unit = 0x4000000;
inline constexpr unsigned banks_per_controller = 4;
uint64_t decoding_register(uint64_t base, uint64_t size);

class memory_controller final : public device {
public:
    static constexpr uint64_t first_register = 0x10;        // address space 0x72
    static constexpr uint64_t config_registers = 0x400010;  // in an agent's configuration space

    // The banks of chip `chip`: the board's ranges with that controller, in the board's order.
    memory_controller(const board_config& cfg, unsigned chip);
    // The banks of remote agent `aid`: the board's ranges with that agent, in the board's order.
    memory_controller(const board_config& cfg, uint16_t aid);

    // Claims the registers in the configuration space of agent `aid`.
    void map(bus& b, uint16_t aid);

    uint64_t read(uint64_t addr, unsigned size, int cpu) override;
    void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override;

    // Register i (0..3), as the chip's cores read it through 0x72.
    uint64_t decoding(unsigned i) const { return regs_.value(i); }
    void set_decoding(unsigned i, uint64_t value) { regs_.set(i, value); }

private:
    std::vector<reg_def> table_;
    reg_file regs_;
};

// The remote agents the board's memory ranges name, each once, in the board's order.
std::vector<uint16_t> remote_agents(const board_config& cfg);

// Throws std::invalid_argument with a one-line reason for a decoded range that is not a whole
// number of 64 MB units, for a controller of a chip the board does not have, for a controller
// with more than four banks, for a range with both a chip and an agent, and for a remote agent
// that is a processor of the board.
void check_memory_banks(const board_config& cfg);

// Answers 0x72 at 0x10 ... 0x28 of the processor from its chip's controller.
void install_memory_controller(processor& cpu, board& b);

}  // namespace sim
