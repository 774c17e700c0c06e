// The Keswin multifunction PCI chip: function 0 its bus interface (a header and nothing else),
// function 1 the Ethernet function: the register file of keswin_registers.h in a 32 KB memory
// space, the TX and RX FIFOs behind their diagnostic ports, the transmit and receive DMA that
// walk descriptor rings in memory (reached as PCI bus master through whatever `dma` path the
// chip is connected to: on the board, the leaf's IOMMU), the TX and RX MACs, the media
// interface with its internal loopback, and the link partner at the other end of the port, which
// echoes what it receives.
//
// Registers are 32 bits, little-endian; values passed in and out hold the bytes in address order
// (big-endian, as a device on the system bus sees them), as the configuration headers do.
//
// Work happens at the store that makes it possible: a kick, or the enable that lets queued
// frames go, runs the transmitter over every handed descriptor there and then, and each frame
// reaches the receiver (looped back, or echoed by the partner) before the store returns.
//
// A board file names the chip: {"type": "keswin", "ioc": K, "partner": P}: on leaf B of PCI I/O
// controller K (default 0), device 3 of the leaf's bus (behind the leaf-B bridge on a Morrin);
// P the link partner's Ethernet address (48 bits; default 0x080020000001) or "none" for a port
// with nothing plugged in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/board_config.h"
#include "platform/sim/cache_registers.h"
#include "platform/sim/pci/ioc_registers.h"
#include "platform/sim/pci/keswin_registers.h"
#include "platform/sim/pci/pci_fabric.h"
#include "platform/sim/pci/tavrik.h"

namespace sim {

struct keswin_config {
    unsigned ioc = 0;
    std::optional<uint64_t> partner = uint64_t{0x080020000001};
};

// The board's "keswin" chips. Throws std::invalid_argument with a one-line reason for an
// unknown setting, a bad number, a controller the board does not have or one named twice.
std::vector<keswin_config> keswins_of(const board_config& cfg);

class keswin {
public:
    // How long a processor's read of the chip keeps it waiting, in processor ticks: the PCI
    // read's round trip through the controller.
    static constexpr uint64_t read_ticks = 0x400;
    static constexpr unsigned tx_fifo_entries = 0x800;
    static constexpr unsigned rx_fifo_entries = 0x1000;
    // Reads of a reset register that still see a reset running.
    static constexpr unsigned reset_reads = 2;

    explicit keswin(keswin_config cfg);

    const keswin_config& config() const { return cfg_; }

    // The bus-master path: a read of `size` bytes at PCI address `pci` (nullopt: not carried
    // out) and a store (false: not carried out).
    using dma_read_fn = std::function<std::optional<uint64_t>(uint64_t pci, unsigned size)>;
    using dma_write_fn = std::function<bool(uint64_t pci, unsigned size, uint64_t value)>;
    void connect(dma_read_fn read, dma_write_fn write);

    // Configuration accesses of function 0 or 1 (1, 2 or 4 bytes, naturally aligned).
    uint64_t config_read(unsigned function, unsigned reg, unsigned size);
    void config_write(unsigned function, unsigned reg, unsigned size, uint64_t value);
    // Whether the Ethernet function's memory space holds [pci, pci + size): memory decode on and
    // the base address register's 32 KB there.
    bool decodes(uint64_t pci, unsigned size) const;
    // Where the base address register puts the memory space.
    uint64_t space_base() const;
    // Accesses of the register space, `offset` from its base.
    uint64_t space_read(uint64_t offset, unsigned size);
    void space_write(uint64_t offset, unsigned size, uint64_t value);

    // ---- For tests and the board: state as stored.
    uint32_t reg(uint32_t offset) const;
    uint64_t header_value(unsigned function, unsigned reg) const;
    struct fifo_entry {
        uint32_t low = 0;
        uint32_t high = 0;
        uint8_t tag = 0;
    };
    const fifo_entry& tx_fifo(unsigned i) const { return tx_fifo_.at(i); }
    const fifo_entry& rx_fifo(unsigned i) const { return rx_fifo_.at(i); }
    struct counts {
        uint64_t transmitted = 0;  // frames the TX MAC sent
        uint64_t received = 0;     // frames the receive DMA put into memory
        uint64_t echoed = 0;       // frames the partner sent back
        uint64_t lost = 0;        // frames nobody took (no loopback, no partner, RX off, no buffer)
        uint64_t dma_failed = 0;  // bus-master accesses not carried out
    };
    const counts& frame_counts() const { return counts_; }

    // ---- Faults.
    // The Ethernet function answers no configuration or memory cycle (the board detaches it).
    bool missing = false;
    // Bit `bit` of the register at `offset` reads `value`; std::invalid_argument for no register
    // there or a bit past 31.
    void stick_bit(uint32_t offset, unsigned bit, bool value);
    // The same for a register of the Ethernet function's configuration header.
    void stick_config_bit(unsigned reg, unsigned bit, bool value);
    struct fault_set {
        uint32_t reset_stuck_global = 0;  // software-reset bits (1:0) that never clear
        bool reset_stuck_tx_mac = false;
        bool reset_stuck_rx_mac = false;
        std::array<bool, 2> tag_dropped{};  // TX, RX FIFO: the tag of every entry reads 0
        std::array<std::optional<unsigned>, 2> address_ignored{};  // TX, RX FIFO address bit
        std::optional<unsigned> corrupt_byte;         // of every frame on the wire, inverted
        std::optional<uint64_t> dropped_frame;        // the N-th frame sent after power-on (from 0)
        bool tx_stalled = false;                      // the transmitter never takes a descriptor
        bool loopback_ignored = false;                // the media interface never loops a frame
        std::optional<uint32_t> rx_completion_shows;  // the register reads this, whatever it holds
    };
    fault_set faults;

    // The functions as the PCI fabric sees them: 0 the bus interface, 1 the Ethernet function.
    pci_function& function(unsigned f) { return *ports_.at(f); }

private:
    size_t index_of(uint32_t offset) const;  // of the register at `offset`; npos when none
    uint32_t read_reg(size_t i);             // a processor's read, with its effects
    void store_reg(size_t i, uint32_t bits, uint32_t lanes);
    uint32_t& value_at(uint32_t offset);
    uint32_t value_of(uint32_t offset) const;

    unsigned fifo_address(unsigned which) const;
    void reset_tx_dma();
    void reset_rx_dma();
    void reset_tx_mac();
    void reset_rx_mac();

    bool bus_master() const;
    std::optional<uint64_t> dma_read64(uint64_t pci);
    bool dma_write_bytes(uint64_t pci, const std::vector<uint8_t>& bytes, size_t n);
    bool dma_write64(uint64_t pci, uint64_t word);
    uint64_t ring_base(uint32_t low, uint32_t high) const;
    uint32_t ring_entries(uint32_t config_offset) const;

    void run_transmitter();
    bool transmit_one();
    void to_wire(std::vector<uint8_t> frame);
    void receive(std::vector<uint8_t> frame);
    uint64_t station_address() const;

    keswin_config cfg_;
    dma_read_fn dma_read_;
    dma_write_fn dma_write_;
    std::vector<keswin_reg> regs_;
    std::vector<uint32_t> values_;
    std::vector<stuck_bits> stuck_;
    std::vector<int32_t> slot_;  // register index by offset / 4, -1 where none
    ioc_bank interface_header_;
    ioc_bank ether_header_;
    std::vector<fifo_entry> tx_fifo_;
    std::vector<fifo_entry> rx_fifo_;
    uint32_t status_ = 0;  // the event bits the status register collects
    uint32_t tx_completion_ = 0;
    uint32_t rx_completion_ = 0;
    unsigned reset_reads_left_[3] = {0, 0, 0};  // global, TX MAC, RX MAC
    uint64_t frames_sent_ = 0;
    bool transmitting_ = false;
    counts counts_;
    class port;
    std::vector<std::unique_ptr<pci_function>> ports_;
};

// Puts the chip's functions on leaf B of controller `t` (device 3 of the leaf's bus, or of the
// bus behind the leaf-B bridge), with the leaf's DMA path; the second takes the Ethernet
// function off again.
void attach_ethernet(keswin& k, tavrik& t);
void detach_ethernet(keswin& k, tavrik& t);

}  // namespace sim
