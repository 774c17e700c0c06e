// The PCI buses behind a controller's leaf, through the bus as a processor reaches them:
// configuration cycles by bus number to bus 0 and, through the later variant's PCI-to-PCI
// bridge on leaf B, to the bus behind it; memory transactions through the bridge's windows to a
// function's base address register; master and target aborts with their status bits and the
// aborted processor read; DMA a function masters, up through the bridge under its bus-master
// rule. Expected values are worked out by hand from PCI's rules and the bridge's registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/pci/p2p_bridge.h"
#include "platform/sim/pci/pci_fabric.h"
#include "platform/sim/pci/tavrik.h"
#include "platform/sim/pci/zarnet.h"

namespace {

using settings = std::map<std::string, std::string>;

constexpr uint64_t dram_base = 0x4000000;
constexpr uint64_t leaf_b = 0x700000;
constexpr uint64_t dvma = 0xff800000;

sim::board_config board_of(settings chip) {
    sim::board_config cfg;
    cfg.processors = {{0, 0x14, 0x078}, {1, 0x15, 0x079}};
    cfg.memory = {{0, 0x1000000}, {dram_base, 0x4000000, 0}};
    cfg.platform = 1;
    cfg.node = 3;
    chip["ioc"] = "0";
    cfg.chips = {{"tavrik", chip}};
    return cfg;
}

// A small function: a 4 KB memory BAR at 0x10 backed by bytes, and a DMA it masters.
class test_function final : public sim::pci_header_function {
public:
    test_function()
        : pci_header_function(
              {
                  {"vendor_id", 0x00, 2, 0x1234, 0},
                  {"device_id", 0x02, 2, 0x5678, 0},
                  {"command", 0x04, 2, 0, 0x0146},
                  {"status", 0x06, 2, 0x0280, 0, 0xf900},
                  sim::pci_bar_register("bar0", {0x10, 0x1000}),
              },
              {{0x10, 0x1000}}),
          bytes_(0x1000, 0) {}
    uint8_t byte(size_t i) const { return bytes_[i]; }

protected:
    sim::pci_end bar_read(size_t, uint64_t offset, unsigned size, uint64_t& value) override {
        value = 0;
        for (unsigned k = 0; k < size; ++k) {
            value = value << 8 | bytes_[offset + k];
        }
        return sim::pci_end::ok;
    }
    sim::pci_end bar_write(size_t, uint64_t offset, unsigned size, uint64_t value) override {
        for (unsigned k = 0; k < size; ++k) {
            bytes_[offset + k] = static_cast<uint8_t>(value >> 8 * (size - 1 - k));
        }
        return sim::pci_end::ok;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Leaf B's windows open, as the firmware's set-up leaves them.
struct fabric {
    sim::board b;
    sim::tavrik& t;
    uint64_t cfg = 0;
    uint64_t mem = 0;

    explicit fabric(settings chip) : b(board_of(std::move(chip))), t(*b.pci_controller(0)) {
        cfg = t.config_window(1);
        mem = t.memory_window(1);
        wr_reg(0x400078, 0x7fffe000000);
        wr_reg(0x400070, 0x8000000000000000 | cfg);
        wr_reg(0x400068, 0x7ff00000000);
        wr_reg(0x400060, 0x8000000000000000 | mem);
    }
    void wr_reg(uint64_t off, uint64_t v) {
        ASSERT_TRUE(b.physical().write(t.base() + off, 8, v, 0));
    }
    // Configuration space in PCI (little-endian) order, as address space 0x1d gives it.
    std::optional<uint64_t> cfg_rd(uint64_t addr, unsigned size) {
        const std::optional<uint64_t> v = b.physical().read(cfg + addr, size, 0);
        if (!v) {
            return v;
        }
        uint64_t le = 0;
        for (unsigned k = 0; k < size; ++k) {
            le |= ((*v >> 8 * (size - 1 - k)) & 0xff) << 8 * k;
        }
        return le;
    }
    void cfg_wr(uint64_t addr, unsigned size, uint64_t natural) {
        uint64_t be = 0;
        for (unsigned k = 0; k < size; ++k) {
            be = be << 8 | ((natural >> 8 * k) & 0xff);
        }
        ASSERT_TRUE(b.physical().write(cfg + addr, size, be, 0));
    }
    uint64_t status() { return t.config_reg(1, 0x06); }
    void clear_status() { cfg_wr(0x06, 2, 0xffff); }
    // The leaf's bus numbers and the bridge's, as the bridge set-up programs them.
    void open_bridge() {
        cfg_wr(0x41, 1, 0xff);            // the leaf's subordinate bus
        cfg_wr(0x800 | 0x19, 1, 0x01);    // secondary bus 1
        cfg_wr(0x800 | 0x1a, 1, 0xff);    // subordinate bus
        cfg_wr(0x800 | 0x20, 2, 0x0010);  // memory window 0x00100000 ...
        cfg_wr(0x800 | 0x22, 2, 0x7ff0);  // ... 0x7fffffff
        cfg_wr(0x800 | 0x24, 2, 0xfff0);  // no prefetchable window (base above limit)
        cfg_wr(0x800 | 0x26, 2, 0x0000);
        cfg_wr(0x800 | 0x04, 2, 0x0347);  // I/O, memory, bus master, parity, SERR, fast b2b
    }
};

const settings morrin = {{"variant", "morrin"}, {"revision", "2"}};
const settings tavrik = {};

TEST(PciFabric, Bus0DevicesAndTheAbsentOnes) {
    fabric f(morrin);
    // The controller is device 0, the bridge device 1 (vendor 0x1011, device 0x0026, a
    // PCI-to-PCI bridge with a type-1 header).
    EXPECT_EQ(f.cfg_rd(0, 2), 0x1a57u);
    EXPECT_EQ(f.cfg_rd(0x800, 4), 0x00261011u);
    EXPECT_EQ(f.cfg_rd(0x80a, 2), 0x0604u);
    EXPECT_EQ(f.cfg_rd(0x80e, 1), 0x01u);
    f.clear_status();
    EXPECT_EQ(f.status(), 0x0280u);
    // Device 5 is absent: the read ends in an error the processor traps on, and the controller
    // logs a master abort (status bit 13).
    EXPECT_FALSE(f.cfg_rd(5 << 11, 2).has_value());
    EXPECT_TRUE(f.b.physical().read_aborted());
    EXPECT_EQ(f.status(), 0x2280u);
    f.clear_status();
    // A store to an absent device is lost, logged the same way, and not an error to the
    // processor.
    f.cfg_wr(5 << 11 | 4, 2, 0x146);
    EXPECT_EQ(f.status(), 0x2280u);
    // A function of a present device that does not exist is absent too.
    f.clear_status();
    EXPECT_FALSE(f.cfg_rd(0x800 | 1 << 8, 4).has_value());
    EXPECT_EQ(f.status(), 0x2280u);

    // On the original variant nothing sits at device 1.
    fabric o(tavrik);
    EXPECT_FALSE(o.cfg_rd(0x800, 2).has_value());
}

TEST(PciFabric, BridgeRegistersByClass) {
    fabric f(morrin);
    // Read-only identity and class, low I/O and prefetchable bits read-only 1.
    f.cfg_wr(0x800 | 0x00, 2, 0);
    f.cfg_wr(0x800 | 0x0a, 1, 0xff);
    f.cfg_wr(0x800 | 0x1c, 1, 0x10);
    f.cfg_wr(0x800 | 0x24, 2, 0xfff0);
    f.cfg_wr(0x800 | 0x26, 2, 0);
    EXPECT_EQ(f.cfg_rd(0x800, 2), 0x1011u);
    EXPECT_EQ(f.cfg_rd(0x80a, 1), 0x04u);
    EXPECT_EQ(f.cfg_rd(0x81c, 1), 0x11u);
    EXPECT_EQ(f.cfg_rd(0x824, 2), 0xfff1u);
    EXPECT_EQ(f.cfg_rd(0x826, 2), 0x0001u);
    // Bridge control: discard-timer status (bit 10) is cleared by a one, not set.
    f.cfg_wr(0x800 | 0x3e, 2, 0x0c23);
    EXPECT_EQ(f.cfg_rd(0x83e, 2), 0x0823u);
    // The error status at 0x6a is cleared by a one.
    f.cfg_wr(0x800 | 0x6a, 1, 0xff);
    EXPECT_EQ(f.cfg_rd(0x86a, 1), 0u);
}

TEST(PciFabric, ConfigurationCyclesBehindTheBridge) {
    fabric f(morrin);
    test_function fn;
    f.t.leaf_b_bridge()->secondary().attach(2, 0, fn);
    // Before the bus numbers are set the cycle for bus 1 goes nowhere.
    EXPECT_FALSE(f.cfg_rd(1 << 16 | 2 << 11, 2).has_value());
    f.open_bridge();
    f.clear_status();
    EXPECT_EQ(f.cfg_rd(1 << 16 | 2 << 11, 4), 0x56781234u);
    EXPECT_EQ(f.status(), 0x0280u);
    // A type-0 store reaches the function.
    f.cfg_wr(1 << 16 | 2 << 11 | 0x10, 4, 0x00200000);
    EXPECT_EQ(fn.header_value(0x10), 0x00200000u);
    // A bus beyond the subordinate number is nobody's.
    f.cfg_wr(0x800 | 0x1a, 1, 0x01);
    EXPECT_FALSE(f.cfg_rd(2 << 16 | 2 << 11, 2).has_value());
}

TEST(PciFabric, AbortsBehindTheBridgeByMasterAbortMode) {
    fabric f(morrin);
    f.open_bridge();
    f.clear_status();
    // Master abort mode off: the bridge completes the read with all ones and logs the master
    // abort in its secondary status (0x1e bit 13).
    EXPECT_EQ(f.cfg_rd(1 << 16 | 4 << 11, 4), 0xffffffffu);
    EXPECT_EQ(f.status(), 0x0280u);
    EXPECT_EQ(*f.cfg_rd(0x81e, 2) & 0x2000, 0x2000u);
    // Master abort mode on (bridge control bit 5): a target abort, "signaled target abort" in
    // the bridge's status, "received target abort" (bit 12) in the controller's, and the
    // processor's read ends in an error.
    f.cfg_wr(0x800 | 0x3e, 2, 0x0020);
    EXPECT_FALSE(f.cfg_rd(1 << 16 | 4 << 11, 4).has_value());
    EXPECT_EQ(f.status(), 0x1280u);
    EXPECT_EQ(*f.cfg_rd(0x806, 2) & 0x0800, 0x0800u);
    // The status bits clear with a one.
    f.cfg_wr(0x800 | 0x06, 2, 0xffff);
    f.cfg_wr(0x800 | 0x1e, 2, 0xffff);
    EXPECT_EQ(f.cfg_rd(0x806, 2), 0x0290u);
    EXPECT_EQ(f.cfg_rd(0x81e, 2), 0x0280u);
}

TEST(PciFabric, MemoryThroughTheBridgeWindow) {
    fabric f(morrin);
    test_function fn;
    f.t.leaf_b_bridge()->secondary().attach(2, 0, fn);
    f.open_bridge();
    f.cfg_wr(1 << 16 | 2 << 11 | 0x10, 4, 0x00200000);
    // Memory space of the function still off: the bridge forwards 0x200000 and nobody behind
    // it claims it (all ones, the master abort in the bridge's secondary status).
    EXPECT_EQ(*f.b.physical().read(f.mem | 0x200008, 4, 0), 0xffffffffu);
    EXPECT_EQ(*f.cfg_rd(0x81e, 2) & 0x2000, 0x2000u);
    f.cfg_wr(1 << 16 | 2 << 11 | 0x04, 2, 0x0002);
    ASSERT_TRUE(f.b.physical().write(f.mem | 0x200008, 4, 0xa1b2c3d4, 0));
    EXPECT_EQ(fn.byte(8), 0xa1u);
    EXPECT_EQ(fn.byte(11), 0xd4u);
    EXPECT_EQ(*f.b.physical().read(f.mem | 0x20000a, 2, 0), 0xc3d4u);
    // Outside the BAR's 4 KB, inside the bridge window: the bridge forwards, nobody answers.
    EXPECT_EQ(*f.b.physical().read(f.mem | 0x201000, 4, 0), 0xffffffffu);
    // Outside the bridge's window (below 0x100000) the bridge does not claim it at all: the
    // controller's master abort, logged in leaf B's PCI AFSR (bit 63) and AFAR.
    f.cfg_wr(1 << 16 | 2 << 11 | 0x10, 4, 0x00010000);
    f.wr_reg(leaf_b + 0x2010, ~uint64_t{0});
    EXPECT_EQ(*f.b.physical().read(f.mem | 0x10000, 4, 0), 0xffffffffu);
    EXPECT_NE(f.t.reg(leaf_b + 0x2010) & uint64_t{1} << 63, 0u);
    EXPECT_EQ(f.t.reg(leaf_b + 0x2018), 0x10000u);
    // Memory space of the bridge off: nothing goes down.
    f.cfg_wr(1 << 16 | 2 << 11 | 0x10, 4, 0x00200000);
    f.cfg_wr(0x800 | 0x04, 2, 0x0005);
    EXPECT_EQ(*f.b.physical().read(f.mem | 0x200008, 4, 0), 0xffffffffu);
}

TEST(PciFabric, DmaUpThroughTheBridgeOnlyAsBusMaster) {
    fabric f(morrin);
    test_function fn;
    sim::pci_bus& behind = f.t.leaf_b_bridge()->secondary();
    behind.attach(2, 0, fn);
    f.open_bridge();
    // IOMMU entry 0 maps the DVMA page 0xff810000 to DRAM at 0x4010000; translation on.
    const uint64_t page = dram_base + 0x10000;
    f.wr_reg(leaf_b + 0x200, 2);
    f.wr_reg(leaf_b + 0xa580, 0x200000 | (((dvma | page) >> 13) & 0x7ffff));
    f.wr_reg(leaf_b + 0xa600, 0x140000000 | (page >> 13));
    f.wr_reg(leaf_b + 0x200, 1);
    const uint64_t pci = (dvma | page) & 0xffffffff;
    ASSERT_TRUE(behind.dma_write(pci + 8, 8, 0x0102030405060708));
    EXPECT_EQ(*f.b.physical().read(page + 8, 8, 0), 0x0102030405060708u);
    EXPECT_EQ(behind.dma_read(pci + 12, 4), 0x05060708u);
    // Without bus-master enable the bridge does not take the function's DMA.
    f.cfg_wr(0x800 | 0x04, 2, 0x0003);
    EXPECT_FALSE(behind.dma_write(pci, 8, 1));
    EXPECT_FALSE(behind.dma_read(pci, 8).has_value());
    EXPECT_EQ(*f.b.physical().read(page, 8, 0), 0u);
    // An address inside the bridge's own window is for the secondary side, not upstream.
    f.cfg_wr(0x800 | 0x04, 2, 0x0347);
    EXPECT_FALSE(behind.dma_read(0x300000, 4).has_value());
}

TEST(PciFabric, AttachRejectsTakenAndOutOfRangePlaces) {
    fabric f(morrin);
    test_function fn;
    EXPECT_THROW(f.t.leaf_bus(1).attach(1, 0, fn), std::invalid_argument);  // the bridge's
    EXPECT_THROW(f.t.leaf_bus(1).attach(32, 0, fn), std::invalid_argument);
    EXPECT_THROW(f.t.leaf_bus(1).attach(3, 8, fn), std::invalid_argument);
}

// ---- The boot-bus controller and its I/O SRAM.

TEST(Zarnet, HeaderBarAndSramThroughTheWindow) {
    fabric f(tavrik);
    // Platform 1: device 4 on leaf B's bus 0, behind the even-port controller.
    ASSERT_NE(f.t.boot_bus_controller(), nullptr);
    EXPECT_EQ(f.cfg_rd(4 << 11, 4), 0x00091a57u);
    f.cfg_wr(4 << 11 | 0x06, 2, 0xffff);
    EXPECT_EQ(f.cfg_rd(4 << 11 | 0x06, 2), 0x0280u);  // the power-on master abort cleared
    f.cfg_wr(4 << 11 | 0x04, 2, 0x142);
    EXPECT_EQ(f.cfg_rd(4 << 11 | 0x04, 2), 0x142u);
    // A 16 MB BAR: the low 24 address bits are not writable.
    f.cfg_wr(4 << 11 | 0x10, 4, 0x78ffffff);
    EXPECT_EQ(f.cfg_rd(4 << 11 | 0x10, 4), 0x78000000u);
    f.cfg_wr(4 << 11 | 0x10, 4, 0);
    // The SRAM 0x900000 into the BAR, 512 KB; beyond it the boot bus reads all ones.
    ASSERT_TRUE(f.b.physical().write(f.mem | 0x900008, 8, 0x0123456789abcdef, 0));
    EXPECT_EQ(*f.b.physical().read(f.mem | 0x90000c, 4, 0), 0x89abcdefu);
    EXPECT_EQ(*f.b.physical().read(f.mem | 0x980000, 4, 0), 0xffffffffu);
    uint8_t cell[2];
    f.t.boot_bus_controller()->sram().sc_read(8, cell, 2);
    EXPECT_EQ(cell[0], 0x01u);
    EXPECT_EQ(cell[1], 0x23u);
    // Memory space off: the BAR decodes nothing.
    f.cfg_wr(4 << 11 | 0x04, 2, 0);
    EXPECT_EQ(*f.b.physical().read(f.mem | 0x900008, 4, 0), 0xffffffffu);
}

TEST(Zarnet, PlacedBehindTheBridgeOnPlatform3) {
    sim::board_config cfg = board_of(morrin);
    cfg.platform = 3;
    sim::board b(cfg);
    sim::tavrik& t = *b.pci_controller(0);
    EXPECT_EQ(t.leaf_bus(1).at(2, 0), nullptr);
    EXPECT_EQ(t.leaf_b_bridge()->secondary().at(2, 0), t.boot_bus_controller());
}

// Two address lines shorted: each carries the AND of both, so an address with one of them set
// reaches the cell with neither.
TEST(Zarnet, ShortedAddressLines) {
    sim::zarnet z;
    z.short_lines(3, 5);
    EXPECT_EQ(z.cell(0x08), 0x00u);
    EXPECT_EQ(z.cell(0x20), 0x00u);
    EXPECT_EQ(z.cell(0x28), 0x28u);
    EXPECT_EQ(z.cell(0x1010), 0x1010u);
    EXPECT_EQ(z.cell(0x1018), 0x1010u);
    EXPECT_THROW(z.short_lines(2, 5), std::invalid_argument);
    EXPECT_THROW(z.short_lines(4, 4), std::invalid_argument);
    EXPECT_THROW(z.short_lines(3, 19), std::invalid_argument);
}

// The I/O SRAM the SC places the domain tables in is a boot-bus controller's SRAM behind its
// controller's leaf-B window: what the SC writes, a processor reads there, and back.
TEST(Zarnet, TheIoSramChipIsABootBusControllersSram) {
    sim::board_config cfg = board_of(tavrik);
    cfg.chips.push_back({"iosram", {{"board", "7"}}});
    sim::board b(cfg);
    // Board 7 of node 3: controller port 0x1a, window 0x60000000000 | 3 << 38 | 0x1a << 33.
    const uint64_t sram = 0x60000000000 | uint64_t{3} << 38 | uint64_t{0x1a} << 33 | 0x900000;
    const uint8_t table[4] = {0xde, 0xad, 0xbe, 0xef};
    b.physical().sc_write(sram + 0x100, table, 4);
    EXPECT_EQ(*b.physical().read(sram + 0x100, 4, 0), 0xdeadbeefu);
    ASSERT_TRUE(b.physical().write(sram + 0x7fff8, 8, 0x1122334455667788, 0));
    uint8_t back[8];
    b.physical().sc_read(sram + 0x7fff8, back, 8);
    EXPECT_EQ(back[0], 0x11u);
    EXPECT_EQ(back[7], 0x88u);
    // Past its 512 KB the SRAM ends.
    EXPECT_EQ(*b.physical().read(sram + 0x80000, 4, 0), 0xffffffffu);
}

// The SC's bulk transfers through the window move what one-byte transactions would: across
// the ragged ends of a range, past the SRAM's end (the empty boot bus drops stores and reads all
// ones), onto a stuck bit, through shorted address lines and with the memory space off.
TEST(Zarnet, ScTransfersThroughTheWindowActAsByteTransactions) {
    fabric f(tavrik);
    sim::zarnet& z = *f.t.boot_bus_controller();
    f.cfg_wr(4 << 11 | 0x04, 2, 0x2);  // memory space on, the BAR at 0
    const uint64_t sram = f.mem | 0x900000;
    auto sc_read = [&](uint64_t at, size_t n) {
        std::vector<uint8_t> out(n);
        f.b.physical().sc_read(at, out.data(), n);
        return out;
    };
    // 40 bytes from 27 below the SRAM's end: 27 kept, 13 dropped.
    std::vector<uint8_t> pattern(40);
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>(0x40 + i);
    }
    z.sram().stick_bit(0x7fff0, 0, true);  // byte 0x7fff0 - 0x7ffe5 = 11 (0x4b) reads the same
    z.sram().stick_bit(0x7fff1, 7, true);  // byte 12 (0x4c) reads 0xcc
    f.b.physical().sc_write(sram + 0x7ffe5, pattern.data(), pattern.size());
    std::vector<uint8_t> want(pattern.begin(), pattern.begin() + 27);
    want[12] = 0xcc;
    want.resize(40, 0xff);
    EXPECT_EQ(sc_read(sram + 0x7ffe5, 40), want);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(*f.b.physical().read(sram + 0x7ffe5 + i, 1, 0), want[i]) << i;
    }
    uint8_t cell = 0;
    z.sram().sc_read(0x7ffff, &cell, 1);
    EXPECT_EQ(cell, 0x5au);  // the last SRAM byte got pattern[26]

    // Lines 3 and 4 shorted: offsets 0x108, 0x110 and their bytes reach the cells at 0x100, so
    // the last of the three stores there wins; 0x118 (both lines set) keeps its own.
    z.short_lines(3, 4);
    std::vector<uint8_t> counting(32);
    for (size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<uint8_t>(i);
    }
    f.b.physical().sc_write(sram + 0x100, counting.data(), counting.size());
    std::vector<uint8_t> seen;
    for (int k = 0; k < 3; ++k) {
        for (uint8_t v = 16; v < 24; ++v) {
            seen.push_back(v);
        }
    }
    for (uint8_t v = 24; v < 32; ++v) {
        seen.push_back(v);
    }
    EXPECT_EQ(sc_read(sram + 0x100, 32), seen);

    // Memory space off: nothing decodes, stores are dropped and reads give all ones.
    f.cfg_wr(4 << 11 | 0x04, 2, 0);
    f.b.physical().sc_write(sram + 0x118, counting.data(), 8);
    EXPECT_EQ(sc_read(sram + 0x118, 8), std::vector<uint8_t>(8, 0xff));
    f.cfg_wr(4 << 11 | 0x04, 2, 0x2);
    EXPECT_EQ(sc_read(sram + 0x118, 8), std::vector<uint8_t>(seen.begin() + 24, seen.end()));
}

// The faults refuse a controller that lacks the part, with one line.
TEST(PciBusFaults, ArgumentsNameAPartTheControllerHas) {
    struct bad {
        const char* fault;
        const char* argument;
        settings chip;
    };
    const std::vector<bad> cases = {
        {"pci-bridge-no-forward", "0", tavrik},           // a Tavrik has no bridge
        {"pci-bridge-status-sticks", "0:0x4:1", morrin},  // not a status register
        {"pci-bridge-status-sticks", "0:0x6:9", morrin},  // a read-only status bit
        {"pci-bridge-stuck-1", "0:0x5:0", morrin},        // no register starts there
        {"zarnet-sram-short", "0:3", tavrik},             // two lines
        {"zarnet-sram-stuck-0", "0:0x80000:0", tavrik},
        {"zarnet-absent", "1", tavrik},  // no controller 1
    };
    for (const bad& c : cases) {
        sim::board_config cfg = board_of(c.chip);
        cfg.faults = {{c.fault, c.argument}};
        EXPECT_THROW(sim::board{cfg}, std::invalid_argument) << c.fault << "=" << c.argument;
    }
}

TEST(PciBusFaults, EffectsOnTheFabric) {
    {
        sim::board_config cfg = board_of(morrin);
        cfg.faults = {{"pci-bridge-no-forward", "0"}};
        sim::board b(cfg);
        sim::tavrik& t = *b.pci_controller(0);
        test_function fn;
        t.leaf_b_bridge()->secondary().attach(2, 0, fn);
        uint64_t v = 0;
        t.leaf_b_bridge()->program(0x19, 1);
        t.leaf_b_bridge()->program(0x1a, 1);
        EXPECT_FALSE(t.leaf_b_bridge()->forwards(1));
        EXPECT_EQ(t.leaf_bus(1).config_read(1, 2, 0, 0, 2, v), sim::pci_end::master_abort);
    }
    {
        fabric f(morrin);
        f.t.leaf_b_bridge()->stick_status(0x06, 13);
        f.cfg_wr(0x806, 2, 0xffff);
        EXPECT_EQ(f.cfg_rd(0x806, 2), 0x2290u);
    }
    {
        fabric f(tavrik);
        f.t.detach_boot_bus_controller();
        EXPECT_FALSE(f.cfg_rd(4 << 11, 2).has_value());
    }
}

}  // namespace
