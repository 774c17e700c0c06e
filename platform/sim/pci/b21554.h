// A 21554-type PCI-to-PCI bridge on leaf A and the network card behind it (Vornet). The bridge
// is opaque: the bus behind it is reached through its downstream configuration address and data
// registers (0x80 / 0x84), open while the enable bit of its configuration-own register (0x92
// bit 1) is set; the address selects the downstream device by the one bit set among 31:11
// (device d at bit d + 10), the function in 10:8 and the register in 7:0. A downstream cycle
// nobody answers is a master abort behind the bridge; with the master-abort bit of its chip
// control (0xcc bit 0) set the bridge ends the primary read of the data register with a target
// abort, else reads give all ones. Its reset control (0xd8) bit 1 clears itself.
//
// The card: two functions at downstream device 1 with the board's PCI vendor id and device ids
// 0x1000 and 0x1001, command and status, and an expansion ROM base register on function 1.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sim/pci/pci_fabric.h"

namespace sim {

std::vector<ioc_reg> b21554_registers();
std::vector<ioc_reg> vornet_registers(unsigned function);

inline constexpr uint16_t b21554_vendor = 0x1011;
inline constexpr uint16_t b21554_device = 0x0046;
inline constexpr uint16_t vornet_vendor = 0x1a57;
inline constexpr uint16_t vornet_device = 0x1000;

class vornet_function final : public pci_header_function {
public:
    explicit vornet_function(unsigned function);
};

class b21554 final : public pci_header_function {
public:
    b21554();

    pci_bus& downstream() { return downstream_; }
    // The card behind the bridge is missing.
    void remove_card();

    pci_end config_read_end(unsigned reg, unsigned size, uint64_t& value) override;
    void config_write(unsigned reg, unsigned size, uint64_t value) override;

private:
    bool data_register(unsigned reg, unsigned size) const;
    // The downstream device, function and register the address register names; nullopt when no
    // single device bit is set.
    bool decode(unsigned& device, unsigned& function, unsigned& reg) const;
    uint64_t value_of(unsigned reg) const;

    pci_bus downstream_;
    std::vector<std::unique_ptr<vornet_function>> card_;
};

}  // namespace sim
