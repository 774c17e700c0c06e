// The PCI-to-PCI bridge on leaf B of the later controller variant: a type-1 header with bus
// numbers, I/O, memory and prefetchable forwarding windows and bridge control, and the bus
// behind it. Configuration cycles for a bus in its secondary ... subordinate range are forwarded
// (type 0 on the secondary bus itself); memory and I/O transactions inside an enabled window go
// down; DMA a function behind it masters goes up only while the bridge may master on its
// primary bus (command bit 2) and the address lies outside its windows. A transaction nobody
// claims behind it logs "received master abort" in the secondary status and, with the master
// abort mode of bridge control set, ends a read (and a configuration store) with a target abort
// ("signaled target abort" in the primary status); without it reads give all ones.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/pci/pci_fabric.h"

namespace sim {

// The bridge's header: offset, width, reset value, writable, write-one-to-clear bits.
std::vector<ioc_reg> p2p_bridge_registers();

inline constexpr uint16_t p2p_bridge_vendor = 0x1011;
inline constexpr uint16_t p2p_bridge_device = 0x0026;

class p2p_bridge final : public pci_header_function, public pci_upstream {
public:
    explicit p2p_bridge(pci_bus& primary);

    pci_bus& secondary() { return secondary_; }
    p2p_bridge* as_bridge() override { return this; }

    // Whether a configuration cycle for `bus` goes through this bridge.
    bool forwards(unsigned bus) const;
    pci_end forward_config_read(unsigned bus, unsigned device, unsigned function, unsigned reg,
                                unsigned size, uint64_t& value);
    pci_end forward_config_write(unsigned bus, unsigned device, unsigned function, unsigned reg,
                                 unsigned size, uint64_t value);

    bool decodes(bool io, uint64_t pci, unsigned size) const override;
    pci_end space_read(bool io, uint64_t pci, unsigned size, uint64_t& value) override;
    pci_end space_write(bool io, uint64_t pci, unsigned size, uint64_t value) override;

    std::optional<uint64_t> upstream_read(uint64_t pci, unsigned size) override;
    bool upstream_write(uint64_t pci, unsigned size, uint64_t value) override;

    // ---- Faults.
    // Forwards nothing: configuration cycles and transactions for the buses behind it go
    // unclaimed on the primary bus.
    void stop_forwarding() { forwarding_ = false; }
    // A write-one-to-clear status bit (0x06 or 0x1e) is logged and a one no longer clears it;
    // std::invalid_argument for a bit that is not write-one-to-clear.
    void stick_status(unsigned reg, unsigned bit);

private:
    void config_written(unsigned reg, unsigned size) override;
    // The window of a kind holding [pci, pci + size), as the header programs it.
    bool in_io_window(uint64_t pci, unsigned size) const;
    bool in_memory_window(uint64_t pci, unsigned size) const;
    pci_end downstream_end(pci_end end, bool posted);
    uint64_t reg(unsigned offset) const;

    pci_bus& primary_;
    pci_bus secondary_;
    bool forwarding_ = true;
    uint64_t sticky_primary_ = 0;
    uint64_t sticky_secondary_ = 0;
};

}  // namespace sim
