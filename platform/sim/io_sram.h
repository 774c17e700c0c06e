// The I/O SRAM that holds the domain's tables on platforms 1 and 2: the boot-bus SRAM of an I/O
// board of the board's node, behind that board's PCI I/O controller, whose leaf-B memory window
// and boot-bus controller (zarnet.h, with the SRAM in it) the I/O board's own firmware has
// opened. A board file names it among its chips:
// {"type": "iosram", "board": N}, I/O board N (6 ... 9) at system-bus port 0x18 + 2 (N - 6).
//
// The controller answers in the configuration space of node n and of node n XOR 0x10: a second
// core's agent id is its first core's plus 0x200, so the node the second cores compute has
// bit 4 set. Both reach the same registers and the same SRAM.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/sim/board_config.h"
#include "platform/sim/bus.h"
#include "platform/sim/device.h"
#include "platform/sim/memory.h"
#include "platform/sim/pci/tavrik.h"

namespace sim {

inline constexpr uint64_t io_sram_size = 0x80000;

struct io_sram_config {
    unsigned board_number = 6;  // 6 ... 9
    uint16_t controller_aid = 0;
    uint64_t window = 0;  // the leaf-B memory window's base
    uint64_t sram = 0;    // window + 0x900000
};

// The board's I/O SRAM chip, or nullopt without one. Throws std::invalid_argument with a
// one-line reason for a second one, one on platform 3, an unknown setting or a bad number.
std::optional<io_sram_config> io_sram_of(const board_config& cfg);

class io_sram {
public:
    explicit io_sram(const io_sram_config& cfg);
    io_sram(const io_sram&) = delete;
    io_sram& operator=(const io_sram&) = delete;

    void map(bus& b);
    const io_sram_config& config() const { return cfg_; }
    tavrik& controller() { return controller_; }

private:
    // The controller's registers seen in the second cores' node.
    class alias final : public device {
    public:
        alias(tavrik& t, uint64_t base) : target_(t), base_(base) {}
        uint64_t read(uint64_t addr, unsigned size, int cpu) override {
            return target_.read(addr - base_ + target_.base(), size, cpu);
        }
        void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override {
            target_.write(addr - base_ + target_.base(), size, value, cpu);
        }
        uint64_t base() const { return base_; }

    private:
        tavrik& target_;
        uint64_t base_;
    };

    io_sram_config cfg_;
    tavrik controller_;
    alias second_cores_;
};

}  // namespace sim
