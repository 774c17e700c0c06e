// The register description of the PCI I/O controller, per variant and leaf: every register's
// offset, width, reset value, the bits a store changes, the bits a store of one clears, and the
// side effect the model attaches to it. Bits neither writable nor write-one-to-clear are read-only
// and keep the value the model gives them (the reset value, or what the model computes: agent
// number, interrupt state).
//
// Written from what the chip does, apart from the firmware's initialisation tables.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// The two chips of the family: the original controller and its later variant, whose
// revisions differ in where the loopback control sits and in two leaf registers.
enum class ioc_variant { tavrik, morrin };

// What the model does besides storing a register.
enum class reg_effect : uint8_t {
    none,
    pci_csr,      // bit 8 holds the leaf's PCI bus in reset; a reset leaves the slots idle
    int_clear,    // a store makes the interrupt idle; reads 0
    int_state,    // read-only: the interrupt states of the leaf, 2 bits each
    dma_sync,     // a store asks for a flush of posted DMA writes to the doubleword it names
    tlb_diag,     // IOMMU TLB entry: reachable only with IOMMU control bit 1 set
    stc_diag,     // streaming-cache RAM: reachable only with streaming control bit 1 set
    iommu_flush,  // a store invalidates the TLB entry that maps the DVMA address written
    tlb_compare,  // read-only: the TLB entries whose tag matches the compare address, 1 bit each
    stc_flush,    // a store writes the dirty streaming data of the page written back to memory
    stc_sync,     // a store asks for a 1 in the block written once the flushes before it are done
    parity_trigger,  // a store injects a parity error in each armed bit written
};

struct ioc_reg {
    const char* name;
    uint64_t offset;    // from the block's base (controller base, PBM base, or header start)
    unsigned width;     // bytes: 1, 2 or 8
    uint64_t reset;     // value after reset, read-only fields included
    uint64_t writable;  // bits a store sets to the value written
    uint64_t w1c = 0;   // bits a store of one clears
    reg_effect effect = reg_effect::none;
    uint8_t ino = 0;  // the interrupt an interrupt map or clear register belongs to
};

// Interconnect-side registers, offsets from the controller's register base.
std::vector<ioc_reg> interconnect_registers(ioc_variant v, unsigned revision, unsigned agent);

// The registers of one PCI bus module (leaf 0 = A, 1 = B), offsets from its PBM base.
std::vector<ioc_reg> leaf_registers(ioc_variant v, unsigned revision, unsigned leaf,
                                    unsigned agent);

// The leaf's PCI configuration header, natural (little-endian) register values, offsets from the
// start of the header.
std::vector<ioc_reg> config_header(ioc_variant v, unsigned leaf);

// Identity values the description uses.
namespace ioc_id {
inline constexpr uint64_t tavrik = 0xfc00000000000000;
inline constexpr uint64_t morrin = 0xfc23288248000000;
inline constexpr unsigned agent_shift = 17;      // device id bits 21:17
inline constexpr unsigned csr_agent_shift = 20;  // control and status bits 24:20
inline constexpr uint64_t revision_bits = 0xf;   // device id bits 3:0 (the later variant)
inline constexpr uint16_t pci_vendor = 0x1a57;
inline constexpr uint16_t pci_device_tavrik = 0x8001;
inline constexpr uint16_t pci_device_morrin = 0x8002;
}  // namespace ioc_id

// The interrupts a leaf has: slot lines (eight slots on the original chip, six on the later one,
// four lines each) and the five error interrupts.
std::vector<uint8_t> leaf_interrupts(ioc_variant v);

}  // namespace sim
