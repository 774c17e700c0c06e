// The PCI I/O controller (TAVRIK, or its later variant MORRIN): the interconnect-side registers
// in the configuration space of its agent id, two PCI bus modules (leaf A and leaf B) with their
// IOMMU, interrupt and streaming-cache registers, each leaf's PCI configuration header and PCI
// memory window, and the DMA path: a processor access to a leaf's PCI memory space that falls
// into the leaf's own DVMA space is claimed by the leaf, translated by its IOMMU and carried out
// on memory, byte-exact for partial stores (the merge buffer), a block as eight doublewords.
//
// The registers come from the description in ioc_registers.h. A board file names the controllers
// it tests among its chips: {"type": "tavrik", "ioc": K, "port": P, "variant": "morrin",
// "revision": R}: controller K (0 or 1, the phase that tests it) at agent node << 5 | P (P 0 ...
// 31, 0x1c + K by default), variant "tavrik" (default) or "morrin", a Morrin of revision R
// (0, 1 or 2; default 2).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/board_config.h"
#include "platform/sim/bus.h"
#include "platform/sim/cache_registers.h"
#include "platform/sim/device.h"
#include "platform/sim/pci/b21554.h"
#include "platform/sim/pci/ioc_bank.h"
#include "platform/sim/pci/ioc_registers.h"
#include "platform/sim/pci/p2p_bridge.h"
#include "platform/sim/pci/pci_fabric.h"
#include "platform/sim/pci/zarnet.h"

namespace sim {

class board;

struct tavrik_config {
    unsigned ioc = 0;
    uint16_t aid = 0;
    ioc_variant variant = ioc_variant::tavrik;
    unsigned revision = 0;  // the later variant's revision
};

// The board's "tavrik" chips in the board's order. Throws std::invalid_argument with a one-line
// reason for an unknown setting, a bad number, a variant or revision the model does not know, a
// controller named twice, or an agent id that a processor or the I/O SRAM's controller has.
std::vector<tavrik_config> tavriks_of(const board_config& cfg);

class tavrik final : public device {
public:
    static constexpr uint64_t config_space = 0x40000000000;
    static constexpr uint64_t device_id = 0x000000;
    static constexpr uint64_t pcia_mem_match = 0x400040;
    static constexpr uint64_t pcib_mem_match = 0x400060;
    static constexpr uint64_t windows_end = 0x400080;
    static constexpr uint64_t csr = 0x410000;
    static constexpr uint64_t control_end = 0x418000;
    static constexpr uint64_t leaf_a = 0x600000;  // PBM bases; leaf B one leaf_step above
    static constexpr uint64_t leaf_step = 0x100000;
    static constexpr uint64_t leaf_size = 0x10000;
    static constexpr uint64_t window_enable = uint64_t{1} << 63;
    static constexpr uint64_t tavrik_id = ioc_id::tavrik;
    static constexpr uint64_t config_window_size = 0x2000000;
    static constexpr uint64_t memory_window_size = 0x100000000;
    static constexpr uint64_t header_size = 0x100;

    // `owner` is the board whose memory the controller's DMA reaches; without one (the I/O
    // SRAM's controller) nothing is claimed as DMA.
    explicit tavrik(uint16_t aid, ioc_variant variant = ioc_variant::tavrik, unsigned revision = 0,
                    board* owner = nullptr);
    ~tavrik() override;

    // Claims the registers in the configuration space of the controller's agent id.
    void map(bus& b);
    // Claims both leaves' configuration and memory windows where the platform's address map
    // puts them for this controller (`platform` 1, 2 or 3; `node` the board's node).
    void map_windows(bus& b, unsigned platform, unsigned node);
    uint64_t base() const { return base_; }
    uint16_t aid() const { return aid_; }
    ioc_variant variant() const { return variant_; }
    unsigned revision() const { return revision_; }
    // The PCI bus of leaf 0 (A) or 1 (B): functions attached there answer configuration cycles
    // for the leaf's own bus number (device 0 is the controller's own header) and memory and
    // I/O transactions through the leaf's memory window that the leaf does not take as DVMA.
    pci_bus& leaf_bus(unsigned leaf) { return *leaves_.at(leaf).bus; }
    // The later variant's PCI-to-PCI bridge, device 1 on leaf B's bus; null on the original.
    p2p_bridge* leaf_b_bridge() { return bridge_.get(); }
    static constexpr unsigned bridge_device = 1;
    // The boot-bus controller with the I/O SRAM on leaf B of an even-port controller, placed by
    // map_windows where the platform puts it (platforms 1 and 2: bus 0 device 4; platform 3:
    // device 2, behind the bridge on the later variant); null on an odd port.
    zarnet* boot_bus_controller() { return zarnet_.get(); }
    // Takes it off its bus: it no longer answers (a fault).
    void detach_boot_bus_controller();
    // The 21554-type bridge card on leaf A (device 1) of an even-port controller, with its
    // network card behind it; null on an odd port.
    b21554* leaf_a_card_bridge() { return card_bridge_.get(); }
    // Where leaf 0 (A) or 1 (B) has its windows once map_windows has run.
    uint64_t config_window(unsigned leaf) const { return config_base_[leaf]; }
    uint64_t memory_window(unsigned leaf) const { return memory_base_[leaf]; }

    uint64_t read(uint64_t addr, unsigned size, int cpu) override;
    void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override;

    // A register (offset from the register base, a leaf's from its PBM base) as stored.
    uint64_t reg(uint64_t offset) const;
    uint64_t config_reg(unsigned leaf, uint64_t offset) const;
    // A window as the firmware of the controller's own board leaves it.
    void program(uint64_t offset, uint64_t value);

    // ---- Faults.
    // Bit `bit` of the register at `offset` (a leaf's: its PBM offset + 0x600000 / 0x700000)
    // reads `value` whatever is stored; std::invalid_argument when no register is there.
    void stick_bit(uint64_t offset, unsigned bit, bool value);
    // The same for a register of leaf `leaf`'s configuration header.
    void stick_config_bit(unsigned leaf, uint64_t offset, unsigned bit, bool value);
    // The device-id register shows `id` in its identification bits 63:27, or `revision` in
    // bits 3:0; the chip goes on behaving as what it is.
    void show_identity(uint64_t id);
    void show_revision(unsigned revision);
    // The agent number in the device-id register (bits 21:17) or the control and status
    // register (bits 24:20).
    void show_agent(bool in_csr, unsigned agent);
    struct dma_faults {
        std::optional<unsigned> corrupt_byte;      // of each 64-byte line, inverted both ways
        bool stalled = false;                      // DMA writes never reach memory, reads time out
        bool whole_word = false;                   // a partial store writes its whole doubleword
        std::optional<unsigned> dropped_lane;      // a partial store leaves this byte lane alone
        bool wrong_page = false;                   // the IOMMU hands out the neighbouring page
        std::optional<unsigned> compare_bit_lost;  // the TLB compare sees this page bit as 0
        bool flush_next_entry = false;  // a TLB page flush invalidates the entry after the hit
        bool whole_line_flush = false;  // a streaming flush writes whole lines, dirty or not
        bool sync_lost = false;         // a flush synchronisation never stores its 1
        bool interrupt_lost = false;    // a raised interrupt is never dispatched
        bool interrupt_wrong_number = false;  // a mondo carries the INO with bit 0 inverted
        bool interrupt_wrong_target = false;  // a mondo goes to the agent next to the map's
        // A PCI address/data line (0 ... 63) of the leaf's 64-bit bus stuck at `data_line_value`
        // for the data the leaf's DMA moves: byte lane n (the address's low three bits) carries
        // lines 8n ... 8n + 7.
        std::optional<unsigned> data_line;
        bool data_line_value = false;
    };
    dma_faults& faults_of(unsigned leaf) { return leaves_[leaf].faults; }
    // Faults of the ECC check on blocks that arrive from the interconnect.
    struct ecc_faults {
        bool not_corrected = false;            // a correctable error is logged, not corrected
        std::optional<unsigned> syndrome_bit;  // logged syndromes have this bit (0 ... 8) inverted
        bool interrupt_lost = false;           // the corrected-error interrupt is never raised
    };
    ecc_faults& ecc_faults_of() { return ecc_faults_; }
    // The ECC errors the controller met in blocks from the interconnect, for tests of the path.
    struct ecc_counts {
        uint64_t checked = 0;  // 16-byte chunks checked
        uint64_t corrected = 0;
        uint64_t uncorrectable = 0;
    };
    const ecc_counts& ecc_counted() const { return ecc_counts_; }
    // Interrupt `ino` of the leaf stays busy (state 1) whatever clears it, a bus reset included;
    // std::invalid_argument for an interrupt the leaf does not have.
    void hold_interrupt(unsigned leaf, unsigned ino);

    // The DMA the leaf carried out, for tests of the path: writes and reads that reached memory.
    struct dma_counts {
        uint64_t writes = 0;
        uint64_t reads = 0;
        uint64_t aborted = 0;  // accesses nobody claimed or the IOMMU could not translate
    };
    const dma_counts& counts(unsigned leaf) const { return leaves_[leaf].counts; }

private:
    class window;
    // The leaf's DVMA path as the upstream side of its PCI bus: DMA a function masters.
    class dvma_port final : public pci_upstream {
    public:
        dvma_port(tavrik& t, unsigned leaf) : t_(t), leaf_(leaf) {}
        std::optional<uint64_t> upstream_read(uint64_t pci, unsigned size) override {
            return t_.dvma_read(leaf_, pci, size);
        }
        bool upstream_write(uint64_t pci, unsigned size, uint64_t value) override {
            return t_.dvma_write(leaf_, pci, size, value);
        }

    private:
        tavrik& t_;
        unsigned leaf_;
    };
    struct leaf_state {
        leaf_state(ioc_variant v, unsigned rev, unsigned leaf, unsigned agent)
            : regs(leaf_registers(v, rev, leaf, agent), false),
              header(config_header(v, leaf), true) {}
        ioc_bank regs;
        ioc_bank header;
        std::unique_ptr<dvma_port> port;  // the leaf's DVMA path as its bus's upstream
        std::unique_ptr<pci_bus> bus;
        dma_faults faults;
        dma_counts counts;
        uint64_t held_slots = 0;  // interrupt state bits that stay busy, by state register
        uint64_t held_errors = 0;
    };

    uint64_t read_bank(ioc_bank& bank, std::optional<unsigned> leaf, uint64_t off, unsigned size);
    void write_bank(ioc_bank& bank, std::optional<unsigned> leaf, uint64_t off, unsigned size,
                    uint64_t value);
    // The register bank and offset of a register-space offset; null bank when none.
    ioc_bank* bank_of(uint64_t off, std::optional<unsigned>& leaf, uint64_t& in_bank);
    const ioc_bank* bank_of(uint64_t off, std::optional<unsigned>& leaf, uint64_t& in_bank) const;

    // Accesses through a leaf's windows.
    bool decodes(unsigned leaf, bool config, uint64_t addr) const;
    uint64_t config_read(unsigned leaf, uint64_t addr, unsigned size);
    void config_write(unsigned leaf, uint64_t addr, unsigned size, uint64_t value);
    uint64_t memory_read(unsigned leaf, uint64_t addr, unsigned size);
    void memory_write(unsigned leaf, uint64_t addr, unsigned size, uint64_t value);
    // The SC's bulk transfers through a memory window: a block of storage at once, everything
    // else as one-byte transactions.
    void sc_memory_read(unsigned leaf, uint64_t addr, uint8_t* dst, size_t n);
    void sc_memory_write(unsigned leaf, uint64_t addr, const uint8_t* src, size_t n);
    // A processor's block store through a leaf's memory window with its chunks' check bits:
    // checked (and corrected) when ECC checking is on, then carried out as eight doublewords.
    bool memory_block_store(unsigned leaf, uint64_t addr, const uint64_t* words,
                            const uint16_t* check);
    // The ECC check of one 16-byte chunk at `addr` arriving from the interconnect: a single-bit
    // error is corrected in high:low and logged in the CE registers, anything worse in the UE
    // registers; each raises its interrupt on `leaf` when the ECC control enables it.
    void check_chunk(unsigned leaf, uint64_t addr, uint64_t& high, uint64_t& low, uint16_t check);
    void log_ecc(bool corrected, uint64_t addr, uint16_t syndrome);

    // A configuration cycle the window decodes: the bus, device, function and register of the
    // window offset; the end of a cycle that nobody answered logged in the leaf's status.
    void log_config_end(unsigned leaf, pci_end end, bool read);

    // The DMA side: whether the leaf claims PCI address `pci` as its own DVMA target, and the
    // physical address the IOMMU gives it.
    bool claims(unsigned leaf, uint64_t pci) const;
    bool in_dvma(unsigned leaf, uint64_t pci) const;
    // DMA through the IOMMU into memory; nullopt / false when it is not carried out.
    std::optional<uint64_t> dvma_read(unsigned leaf, uint64_t pci, unsigned size);
    bool dvma_write(unsigned leaf, uint64_t pci, unsigned size, uint64_t value);
    std::optional<uint64_t> translate(unsigned leaf, uint64_t pci) const;
    void log_error(unsigned leaf, uint64_t bit, uint64_t pci);
    void dma_sync(unsigned leaf, uint64_t value);
    // The IOMMU TLB's page flush and compare, the streaming cache's page flush and its
    // synchronisation.
    void iommu_flush(unsigned leaf, uint64_t dvma);
    uint64_t tlb_compare(unsigned leaf) const;
    void stc_flush(unsigned leaf, uint64_t pa);
    void stc_sync(unsigned leaf, uint64_t block);
    // A raised interrupt: dispatched as a mondo to the processor its map register names when
    // the map is valid (state received), else pending.
    void raise_interrupt(unsigned leaf, unsigned ino);
    void inject_parity(std::optional<unsigned> leaf, uint64_t bits);
    uint64_t leaf_reg(unsigned leaf, uint64_t offset) const;

    uint16_t aid_;
    ioc_variant variant_;
    unsigned revision_;
    board* owner_;
    bus* system_bus_ = nullptr;  // where processor reads are answered, for an aborted read
    uint64_t base_;
    ioc_bank regs_;
    // The match and mask registers of each leaf's memory and configuration windows (by leaf,
    // then configuration), looked up once: every access through a window reads them.
    struct window_regs {
        size_t match;
        size_t mask;
    };
    window_regs window_regs_[2][2] = {};
    std::vector<leaf_state> leaves_;
    uint64_t config_base_[2] = {0, 0};
    uint64_t memory_base_[2] = {0, 0};
    std::vector<std::unique_ptr<window>> windows_;
    std::unique_ptr<p2p_bridge> bridge_;
    std::unique_ptr<zarnet> zarnet_;
    std::unique_ptr<b21554> card_bridge_;
    ecc_faults ecc_faults_;
    ecc_counts ecc_counts_;
};

}  // namespace sim
