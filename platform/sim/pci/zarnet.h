// The boot-bus controller on leaf B of an I/O board's even-port PCI I/O controller, with the
// I/O SRAM it carries: a type-0 header (command, status, one 16 MB memory base address register)
// and the 512 KB SRAM 0x900000 into that BAR. The I/O SRAM a board file names as its "iosram"
// chip (io_sram.h) is this model too.
//
// Faults act on the SRAM: a cell bit stuck (the memory's own stuck bits) and two address lines
// shorted (both lines carry the AND of the two, so an address with one of them set reaches the
// cell with neither).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/memory.h"
#include "platform/sim/pci/pci_fabric.h"

namespace sim {

std::vector<ioc_reg> zarnet_registers();

class zarnet final : public pci_header_function {
public:
    static constexpr uint64_t bar_size = 0x1000000;
    static constexpr uint64_t sram_offset = 0x900000;
    static constexpr uint64_t sram_size = 0x80000;
    static constexpr uint16_t vendor = 0x1a57;
    static constexpr uint16_t device = 0x0009;

    zarnet();

    // The SRAM cells, addressed from 0.
    memory& sram() { return sram_; }
    // The cell an SRAM offset reaches, shorted address lines applied.
    uint64_t cell(uint64_t offset) const;
    // Address lines `a` and `b` (3 ... 18) shorted; std::invalid_argument otherwise.
    void short_lines(unsigned a, unsigned b);

protected:
    pci_end bar_read(size_t bar, uint64_t offset, unsigned size, uint64_t& value) override;
    pci_end bar_write(size_t bar, uint64_t offset, unsigned size, uint64_t value) override;
    bool bar_storage_read(size_t bar, uint64_t offset, uint8_t* dst, size_t n) override;
    bool bar_storage_write(size_t bar, uint64_t offset, const uint8_t* src, size_t n) override;

private:
    // Whether [offset, offset + n) of the BAR lies in the SRAM.
    static bool in_sram(uint64_t offset, size_t n) {
        return offset >= sram_offset && offset + n <= sram_offset + sram_size;
    }

    memory sram_;
    uint64_t shorted_ = 0;  // the two address lines' bits
};

}  // namespace sim
