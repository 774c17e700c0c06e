// The PCI I/O controller (TAVRIK) as far as the address-space set-up reaches it: the device-id
// register, the PCI windows of its two leaves (a match and a mask register each for the memory
// and the configuration/IO window) and the control-and-status register, in the configuration
// space of the controller's agent id. The DMA, IOMMU and bus models come with the controller
// tests.
//
// A board file names the controllers it tests among its chips: {"type": "tavrik", "ioc": K,
// "port": P}, controller K (0 or 1, the phase that tests it) at agent node << 5 | P (P 0 ... 31,
// 0x1c + K by default).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/sim/board_config.h"
#include "platform/sim/bus.h"
#include "platform/sim/cache_registers.h"
#include "platform/sim/device.h"
#include "platform/sim/reg_file.h"

namespace sim {

struct tavrik_config {
    unsigned ioc = 0;
    uint16_t aid = 0;
};

// The board's "tavrik" chips in the board's order. Throws std::invalid_argument with a one-line
// reason for an unknown setting, a bad number, a controller named twice, or an agent id that a
// processor or the I/O SRAM's controller already has.
std::vector<tavrik_config> tavriks_of(const board_config& cfg);

class tavrik final : public device {
public:
    static constexpr uint64_t config_space = 0x40000000000;
    static constexpr uint64_t device_id = 0x000000;
    static constexpr uint64_t pcia_mem_match = 0x400040;
    static constexpr uint64_t pcib_mem_match = 0x400060;
    static constexpr uint64_t windows_end = 0x400080;
    static constexpr uint64_t csr = 0x410000;
    static constexpr uint64_t window_enable = uint64_t{1} << 63;
    static constexpr uint64_t tavrik_id = 0xfc00000000000000;
    // Writable bits: window match registers the enable bit and address bits 42:13, mask
    // registers the address bits; control and status the node field (33:25) and the low
    // control bits, the agent number in bits 24:20 being read-only.
    static constexpr uint64_t match_bits = window_enable | 0x7ffffffe000;
    static constexpr uint64_t mask_bits = 0x7ffffffe000;
    static constexpr uint64_t csr_bits = 0x3fe0fffff;

    explicit tavrik(uint16_t aid);

    // Claims the registers in the configuration space of the controller's agent id.
    void map(bus& b);
    uint64_t base() const { return base_; }

    uint64_t read(uint64_t addr, unsigned size, int cpu) override;
    void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override;

    // A window as the firmware of the controller's own board leaves it.
    void program(uint64_t offset, uint64_t value);
    // ---- Fault: bit `bit` of a window register or of the control and status register at
    // `offset` reads `value` whatever was written; std::invalid_argument for another offset.
    void stick_bit(uint64_t offset, unsigned bit, bool value);

private:
    uint64_t base_;
    std::vector<reg_def> table_;  // the register file's table, with this agent's number
    reg_file regs_;
    std::map<uint64_t, stuck_bits> stuck_;  // by register offset
};

}  // namespace sim
