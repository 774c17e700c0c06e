// The expander's address-queue chip (PELLUX): its system registers as the board's processors
// reach them, one window per expander slot in the expander's 256 MB region above
// 0x40000000000.
//
// The second core of a processor has the agent id of the first core plus 0x200, so its node
// field (agent-id bits 9:5) is the expander number with bit 4 set. The chip ignores that bit of
// the address: it answers the windows of both nodes, and its node-number register reads the node
// of the window it is read through, so each core finds its own node there.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/sim/board_config.h"
#include "platform/sim/bus.h"
#include "platform/sim/device.h"
#include "platform/sim/reg_file.h"

namespace sim {

class board;

class pellux final : public device {
public:
    static constexpr uint64_t space = 0x40000000000;
    static constexpr unsigned node_shift = 28;  // a 256 MB region per node
    static constexpr uint64_t slot_base[2] = {0xf000000, 0xf800000};
    static constexpr uint64_t window = 0x100;         // the registers of one slot
    static constexpr uint16_t core1_node_bit = 0x10;  // agent-id bit 9 of the second cores

    static constexpr uint64_t node_number = 0x00;   // 32-bit, read-only: node in bits 4:0
    static constexpr uint64_t cpu2sc_int = 0x60;    // 32-bit: a store sends bits 7:0 to the SC
    static constexpr uint64_t io_cage_base = 0x80;  // 32-bit, bits 23:0 writable
    static constexpr uint64_t scratch = 0xe0;       // 32-bit, all writable

    // The registers a stuck-bit fault can hit.
    enum class storage { scratch, io_cage_base };

    pellux(board& b, uint16_t expander);

    // Claims the chip's four windows: slots 0 and 1 of both nodes.
    void map(bus& b);

    uint64_t read(uint64_t addr, unsigned size, int cpu) override;
    void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override;

    // ---- Faults.
    // The node-number register reads `value` (bit 4 inverted in the second cores' windows).
    void set_node_value(uint32_t value) { node_value_ = value; }
    void stick_bit(storage reg, unsigned bit, bool value);
    // Stores to the CPU-to-SC register reach no one.
    void drop_cpu2sc() { cpu2sc_dropped_ = true; }
    // Nothing answers in the windows: loads read all ones, stores are lost.
    void go_missing() { missing_ = true; }

private:
    void apply_stuck_bits();

    board& board_;
    uint16_t expander_;
    uint32_t node_value_;
    reg_file regs_;
    uint64_t stuck0_[2] = {0, 0};  // per storage: bits that read 0
    uint64_t stuck1_[2] = {0, 0};  // bits that read 1
    bool cpu2sc_dropped_ = false;
    bool missing_ = false;
};

// The expander number of the board's PELLUX chip (its "expander" setting, 0..31, or the board's
// node without one); nullopt when the board has no PELLUX. Throws std::invalid_argument with a
// one-line reason for a second PELLUX, an unknown setting or a bad number.
std::optional<uint16_t> pellux_expander(const board_config& cfg);

}  // namespace sim
