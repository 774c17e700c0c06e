// The PCI I/O controller model on its own, through the bus as a processor reaches it: the
// register classes (read/write, write-one-to-clear, read-only), the variant's and leaf's
// differences, the diagnostic RAMs' gate, the configuration header in PCI byte order, and the DMA
// path from a leaf's memory window through its IOMMU to memory, with the DMA faults, and the ECC
// check of blocks from the interconnect. Expected values are worked out by hand from the chip's
// behaviour.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/cpu.h"
#include "platform/sim/ecc.h"
#include "platform/sim/pci/tavrik.h"

namespace {

using settings = std::map<std::string, std::string>;

constexpr uint64_t leaf_a = 0x600000;
constexpr uint64_t leaf_b = 0x700000;
constexpr uint64_t dram_base = 0x4000000;
constexpr uint64_t dvma = 0xff800000;

// Node 3, platform 1: processors at ports 0x18 and 0x19, controller 0 at port 0x1c of the given
// variant.
sim::board_config board_of(settings chip, std::vector<sim::fault_setting> faults = {}) {
    sim::board_config cfg;
    cfg.processors = {{0, 0x14, 0x078}, {1, 0x15, 0x079}};
    cfg.memory = {{0, 0x1000000}, {dram_base, 0x4000000, 0}};
    cfg.platform = 1;
    cfg.node = 3;
    chip["ioc"] = "0";
    cfg.chips = {{"tavrik", chip}};
    cfg.faults = std::move(faults);
    return cfg;
}

const settings tavrik = {};
const settings morrin_rev1 = {{"variant", "morrin"}, {"revision", "1"}};
const settings morrin_rev2 = {{"variant", "morrin"}, {"revision", "2"}};

// The bus as processor 0 sees it, between the board's turns.
struct chip_access {
    sim::board& b;
    sim::tavrik& t;
    uint64_t rd(uint64_t off, unsigned size = 8) {
        return *b.physical().read(t.base() + off, size, 0);
    }
    void wr(uint64_t off, uint64_t v, unsigned size = 8) {
        ASSERT_TRUE(b.physical().write(t.base() + off, size, v, 0));
    }
    uint64_t mem(uint64_t pa, unsigned size = 8) { return *b.physical().read(pa, size, 0); }
    void set_mem(uint64_t pa, uint64_t v, unsigned size = 8) { b.physical().write(pa, size, v, 0); }
};

TEST(IocRegisters, EachClassKeepsWhatItShould) {
    sim::board b(board_of(tavrik));
    chip_access c{b, *b.pci_controller(0)};
    // Read-only: the identity with the agent number 0x1c in bits 21:17 ignores a store.
    c.wr(0, 0);
    EXPECT_EQ(c.rd(0), 0xfc00000000000000 | uint64_t{0x1c} << 17);
    // Read/write within the implemented bits: error control keeps 0xfc00000000003fff.
    c.wr(0x410008, ~uint64_t{0});
    EXPECT_EQ(c.rd(0x410008), 0xfc00000000003fffu);
    // Write-one-to-clear: the error log holds 0x11 from power-on; a one clears only its bit.
    EXPECT_EQ(c.rd(0x410018), 0x11u);
    c.wr(0x410018, 0x1);
    EXPECT_EQ(c.rd(0x410018), 0x10u);
    // The UE AFSR's logged bit 62 goes with a one, the write's other bits stay read-only.
    c.wr(0x410030, 0xf800000000000000);
    EXPECT_EQ(c.rd(0x410030), 0u);
    // Control and status: the agent number in bits 24:20 stays.
    c.wr(0x410000, 0);
    EXPECT_EQ(c.rd(0x410000), uint64_t{0x1c} << 20);
    // The later chip's extra registers are not there on the original one.
    EXPECT_EQ(c.rd(0x410060), 0u);
    // A narrower access reads its bytes of the register, big-endian.
    EXPECT_EQ(c.rd(0, 4), 0xfc000000u);
    EXPECT_EQ(c.rd(4, 4), uint64_t{0x1c} << 17);
}

struct csr_case {
    const char* name;
    settings chip;
    uint64_t leaf;
    uint64_t run;
    uint64_t seen;  // after writing run | ones in the upper word
};

// The PCI control register after bring-up's store: the logged error bit 51 cleared, the
// arbitration state (2 in bits 50:48) and the bus-speed bits read-only, the slot enables as the
// leaf has them (leaf A of the later chip has no bits 5:4).
TEST(IocRegisters, PciControlPerVariantAndLeaf) {
    const uint64_t upper = 0xffffffff00000000;
    const uint64_t arb = uint64_t{2} << 48;
    const std::vector<csr_case> cases = {
        {"tavrik_a", tavrik, leaf_a, 0x20f013f, arb | uint64_t{1} << 33 | 0x20f013f},
        {"tavrik_b", tavrik, leaf_b, 0x20f013f, arb | 0x20f013f},
        {"morrin_a_own", morrin_rev2, leaf_a, 0x20f010f, arb | uint64_t{3} << 32 | 0x20f010f},
        {"morrin_a_tavriks_value", morrin_rev2, leaf_a, 0x20f013f,
         arb | uint64_t{3} << 32 | 0x20f010f},
        {"morrin_b", morrin_rev2, leaf_b, 0x20f013f, arb | uint64_t{1} << 32 | 0x20f013f},
    };
    for (const csr_case& k : cases) {
        SCOPED_TRACE(k.name);
        sim::board b(board_of(k.chip));
        chip_access c{b, *b.pci_controller(0)};
        EXPECT_NE(c.rd(k.leaf + 0x2000) & uint64_t{1} << 51, 0u);  // logged at power-on
        c.wr(k.leaf + 0x2000, k.run | upper);
        EXPECT_EQ(c.rd(k.leaf + 0x2000), k.seen);
    }
}

// Revision 1 of the later chip latches two error registers for good; the others clear them.
TEST(IocRegisters, LaterChipsErrorRegistersByRevision) {
    for (const auto& [chip, after] :
         std::vector<std::pair<settings, uint64_t>>{{morrin_rev1, 0x0100}, {morrin_rev2, 0}}) {
        sim::board b(board_of(chip));
        chip_access c{b, *b.pci_controller(0)};
        c.wr(leaf_b + 0x2048, 0xffff);
        EXPECT_EQ(c.rd(leaf_b + 0x2048), after);
        EXPECT_EQ(c.rd(0) & 0xf, chip.at("revision") == "1" ? 1u : 2u);
    }
}

// The TLB and streaming-cache RAMs answer only in diagnostic mode: before, they read all ones
// and drop stores; then they hold what is written within their bits.
TEST(IocRegisters, DiagnosticRamsNeedTheirEnable) {
    sim::board b(board_of(tavrik));
    chip_access c{b, *b.pci_controller(0)};
    c.wr(leaf_a + 0xa580, 0);
    EXPECT_EQ(c.rd(leaf_a + 0xa580), ~uint64_t{0});
    c.wr(leaf_a + 0x200, 2);
    EXPECT_EQ(c.rd(leaf_a + 0xa580), 0xa5a5a5u & 0x7fffff);  // power-on contents
    c.wr(leaf_a + 0xa580, ~uint64_t{0});
    EXPECT_EQ(c.rd(leaf_a + 0xa580), 0x7fffffu);
    // Leaf B's gate is its own.
    EXPECT_EQ(c.rd(leaf_b + 0xa580), ~uint64_t{0});
    c.wr(leaf_a + 0x2800, 2);
    c.wr(leaf_a + 0xb000, 0);
    EXPECT_EQ(c.rd(leaf_a + 0xb000), 0u);
}

// A slot interrupt's map register reads the agent number in bits 10:6 and the interrupt number
// in bits 5:0 under the target fields written; the later chip has six slots, not eight.
TEST(IocRegisters, InterruptMapsAndSlots) {
    sim::board b(board_of(tavrik));
    chip_access c{b, *b.pci_controller(0)};
    c.wr(leaf_a + 0x1000 + 8 * 0x1f, 0x0ce00000);
    EXPECT_EQ(c.rd(leaf_a + 0x1000 + 8 * 0x1f), 0x0ce00000u | 0x1c << 6 | 0x1f);
    EXPECT_EQ(c.rd(leaf_a + 0x1180 + 8 * 4), uint64_t{0x1c} << 6 | 0x34);
    sim::board m(board_of(morrin_rev2));
    chip_access d{m, *m.pci_controller(0)};
    EXPECT_EQ(d.rd(leaf_a + 0x1000 + 8 * 0x17), uint64_t{0x1c} << 6 | 0x17);
    EXPECT_EQ(d.rd(leaf_a + 0x1000 + 8 * 0x18), 0u);
}

// A held interrupt stays busy through its clear and a bus reset; the others stay idle.
TEST(IocRegisters, AHeldInterruptStaysBusy) {
    sim::board b(board_of(
        tavrik, {{"tavrik-interrupt-busy", "0:B:0x5"}, {"tavrik-interrupt-busy", "0:B:0x33"}}));
    chip_access c{b, *b.pci_controller(0)};
    c.wr(leaf_b + 0x1400 + 8 * 5, 0);
    c.wr(leaf_b + 0x2000, 0x100);
    EXPECT_EQ(c.rd(leaf_b + 0xa800), uint64_t{1} << 10);
    EXPECT_EQ(c.rd(leaf_b + 0xa808), uint64_t{1} << 38);
    EXPECT_EQ(c.rd(leaf_a + 0xa800), 0u);
    EXPECT_THROW(sim::board(board_of(morrin_rev2, {{"tavrik-interrupt-busy", "0:A:0x18"}})),
                 std::invalid_argument);
}

// The configuration window decodes only once programmed; the header reads in PCI byte order.
TEST(IocConfigHeader, WindowAndByteOrder) {
    sim::board b(board_of(morrin_rev2));
    sim::tavrik& t = *b.pci_controller(0);
    chip_access c{b, t};
    const uint64_t cfg = t.config_window(0);
    // Platform 1, node 3, port 0x1c, leaf A on bus 1.
    EXPECT_EQ(cfg, 0x40200000000u | uint64_t{3} << 31 | uint64_t{0x1c} << 26 | 1u << 25);
    EXPECT_EQ(*b.physical().read(cfg, 2, 0), 0xffffu);  // not decoded: a master abort
    c.wr(0x400058, 0x7fffe000000);
    c.wr(0x400050, 0x8000000000000000 | cfg);
    // Vendor 0x1a57 and device 0x8002, little-endian in memory.
    EXPECT_EQ(*b.physical().read(cfg, 4, 0), 0x571a0280u);
    // Status: the master abort logged at power-on (bit 13) clears with a one, bit 5 (66 MHz)
    // and 0x280 stay.
    EXPECT_EQ(t.config_reg(0, 0x06), 0x22a0u);
    b.physical().write(cfg + 6, 2, 0x00f9, 0);  // 0xf900 in memory order
    EXPECT_EQ(t.config_reg(0, 0x06), 0x02a0u);
    // The subordinate bus number is writable on this chip.
    b.physical().write(cfg + 0x41, 1, 0xff, 0);
    EXPECT_EQ(t.config_reg(0, 0x41), 0xffu);
    // No device answers at device 4: a master abort (status bit 13), the read ends in an error.
    b.physical().write(cfg + 6, 2, 0x00f9, 0);
    EXPECT_FALSE(b.physical().read(cfg + 0x2000, 4, 0).has_value());
    EXPECT_EQ(t.config_reg(0, 0x06), 0x22a0u);
}

// A leaf's DMA set up as the loopback tests do: the memory window open, TLB entry 0 mapping one
// DVMA page to the page at `page`, translation on and, on the later chip, the loop closed.
struct dma_fixture {
    sim::board b;
    sim::tavrik& t;
    chip_access c;
    uint64_t pio = 0;  // the PIO address of DVMA page offset 0
    static constexpr uint64_t page = dram_base + 0x10000;

    explicit dma_fixture(settings chip, std::vector<sim::fault_setting> faults = {},
                         uint64_t loopback = 0)
        : b(board_of(std::move(chip), std::move(faults))), t(*b.pci_controller(0)), c{b, t} {
        const uint64_t window = t.memory_window(0);
        c.wr(0x400048, 0x7ff00000000);
        c.wr(0x400040, 0x8000000000000000 | window);
        c.wr(leaf_a + 0x200, 2);
        c.wr(leaf_a + 0xa580, 0x200000 | (((dvma | page) >> 13) & 0x7ffff));
        c.wr(leaf_a + 0xa600, 0x140000000 | (page >> 13));
        c.wr(leaf_a + 0x200, 1);
        if (loopback != 0) {
            c.wr(leaf_a + loopback, 0x80000);
        }
        pio = window | dvma | (page & 0xffffffff);
    }
    bool store(uint64_t off, uint64_t v, unsigned size) {
        return b.physical().write(pio + off, size, v, 0);
    }
    uint64_t load(uint64_t off, unsigned size) { return *b.physical().read(pio + off, size, 0); }
};

TEST(IocDma, StoresAndLoadsReachMemoryByteExact) {
    dma_fixture f(tavrik);
    f.c.set_mem(f.page, 0x1111111111111111);
    f.c.set_mem(f.page + 8, 0x2222222222222222);
    ASSERT_TRUE(f.store(0, 0x0102030405060708, 8));
    ASSERT_TRUE(f.store(9, 0x69, 1));
    ASSERT_TRUE(f.store(12, 0xa1b2, 2));
    EXPECT_EQ(f.c.mem(f.page), 0x0102030405060708u);
    EXPECT_EQ(f.c.mem(f.page + 8), 0x22692222a1b22222u);
    EXPECT_EQ(f.load(8, 4), 0x22692222u);
    EXPECT_EQ(f.t.counts(0).writes, 3u);
    EXPECT_EQ(f.t.counts(0).reads, 1u);
    // A flush answers at once with 1 in the doubleword it names.
    f.c.set_mem(f.page + 0x40, 7);
    f.c.wr(leaf_a + 0x1a08, f.page + 0x40);
    EXPECT_EQ(f.c.mem(f.page + 0x40), 1u);
}

TEST(IocDma, WhatTheLeafDoesNotClaimOrTranslate) {
    dma_fixture f(tavrik);
    // Below the 8 MB DVMA space nothing answers on the bus: a master abort, logged.
    const uint64_t below = f.t.memory_window(0) | 0x1000;
    EXPECT_EQ(*f.b.physical().read(below, 4, 0), 0xffffffffu);
    EXPECT_NE(f.t.reg(leaf_a + 0x2010) & uint64_t{1} << 63, 0u);
    EXPECT_EQ(f.t.reg(leaf_a + 0x2018), 0x1000u);
    // A page no TLB entry maps: a translation error.
    EXPECT_EQ(f.load(0x2000, 8), ~uint64_t{0});
    EXPECT_NE(f.t.reg(leaf_a + 0x2010) & uint64_t{1} << 62, 0u);
    // Translation off: the mapped page is not reached either.
    f.c.wr(leaf_a + 0x200, 0);
    f.store(0, 5, 8);
    EXPECT_EQ(f.c.mem(f.page), 0u);
    EXPECT_EQ(f.t.counts(0).aborted, 3u);
}

// The later chip claims its DVMA space only with the loop closed, in the register its revision
// has: 0x2038 on revisions 0 and 1, 0x2308 from revision 2.
TEST(IocDma, LaterChipLoopsOnlyThroughItsRevisionsControl) {
    struct loop_case {
        settings chip;
        uint64_t control;
        bool loops;
    };
    const std::vector<loop_case> cases = {{morrin_rev1, 0x2038, true},
                                          {morrin_rev1, 0x2308, false},
                                          {morrin_rev2, 0x2308, true},
                                          {morrin_rev2, 0x2038, false},
                                          {morrin_rev2, 0, false}};
    for (const loop_case& k : cases) {
        SCOPED_TRACE(k.chip.at("revision") + " " + std::to_string(k.control));
        dma_fixture f(k.chip, {}, k.control);
        f.store(0, 0x5a, 1);
        EXPECT_EQ(f.c.mem(f.page, 1), k.loops ? 0x5au : 0u);
    }
}

struct fault_case {
    const char* name;
    sim::fault_setting fault;
    uint64_t first;  // memory after the stores below
    uint64_t second;
    uint64_t load_at;  // an 8-byte load there, after the first doubleword is set back
    uint64_t loaded;
};

// Stores: 8 bytes 0x0102030405060708 at 0, one byte 0x69 at 9, over 0x1111.. / 0x2222...
TEST(IocDma, FaultsOfThePath) {
    const std::vector<fault_case> cases = {
        {"byte_1_inverted",
         {"tavrik-dma-byte", "0:A:1"},
         0x01fd030405060708,
         0x2269222222222222,
         0,
         0x01fd030405060708},
        {"byte_9_inverted",
         {"tavrik-dma-byte", "0:A:9"},
         0x0102030405060708,
         0x2296222222222222,
         8,
         0x2269222222222222},
        {"stalled",
         {"tavrik-dma-stall", "0:A"},
         0x1111111111111111,
         0x2222222222222222,
         0,
         ~uint64_t{0}},
        {"whole_word",
         {"tavrik-merge-whole-word", "0:A"},
         0x0102030405060708,
         0x0069000000000000,
         0,
         0x0102030405060708},
        {"lane_1_dropped",
         {"tavrik-merge-lane", "0:A:1"},
         0x0102030405060708,
         0x2222222222222222,
         0,
         0x0102030405060708},
        {"lane_2_dropped",
         {"tavrik-merge-lane", "0:A:2"},
         0x0102030405060708,
         0x2269222222222222,
         0,
         0x0102030405060708},
        // Line 1 is bit 1 of byte lane 0 (the lowest address of a doubleword), both ways.
        {"data_line_1_stuck_1",
         {"tavrik-data-line", "0:A:1:1"},
         0x0302030405060708,
         0x2269222222222222,
         0,
         0x0302030405060708},
        // Line 59 is bit 3 of byte lane 7.
        {"data_line_59_stuck_0",
         {"tavrik-data-line", "0:A:59:0"},
         0x0102030405060700,
         0x2269222222222222,
         0,
         0x0102030405060700},
        {"other_leaf",
         {"tavrik-dma-stall", "0:B"},
         0x0102030405060708,
         0x2269222222222222,
         0,
         0x0102030405060708},
    };
    for (const fault_case& k : cases) {
        SCOPED_TRACE(k.name);
        dma_fixture f(tavrik, {k.fault});
        f.c.set_mem(f.page, 0x1111111111111111);
        f.c.set_mem(f.page + 8, 0x2222222222222222);
        f.store(0, 0x0102030405060708, 8);
        f.store(9, 0x69, 1);
        EXPECT_EQ(f.c.mem(f.page), k.first);
        EXPECT_EQ(f.c.mem(f.page + 8), k.second);
        f.c.set_mem(f.page, 0x0102030405060708);
        EXPECT_EQ(f.load(k.load_at, 8), k.loaded);
    }
    // A stalled leaf never answers a flush.
    dma_fixture s(tavrik, {{"tavrik-dma-stall", "0:A"}});
    s.c.set_mem(s.page + 0x40, 7);
    s.c.wr(leaf_a + 0x1a08, s.page + 0x40);
    EXPECT_EQ(s.c.mem(s.page + 0x40), 7u);
}

// Identity faults change what the registers show, not how the chip behaves.
TEST(IocFaults, IdentityAndAgentFields) {
    sim::board b(board_of(
        morrin_rev2,
        {{"tavrik-revision", "0:1"}, {"tavrik-agent-id", "0:3"}, {"tavrik-csr-agent", "0:4"}}));
    chip_access c{b, *b.pci_controller(0)};
    EXPECT_EQ(c.rd(0), 0xfc23288248000000 | uint64_t{3} << 17 | 1);
    EXPECT_EQ(c.rd(0x410000), uint64_t{4} << 20);
    EXPECT_EQ(b.pci_controller(0)->revision(), 2u);
    sim::board d(board_of(tavrik, {{"tavrik-device-id", "0:0xfc23288248000000"}}));
    EXPECT_EQ(*d.physical().read(d.pci_controller(0)->base(), 8, 0),
              0xfc23288248000000 | uint64_t{0x1c} << 17);
}

}  // namespace

namespace {

// IOMMU TLB diagnostics: entries written with diagnostic access (IOMMU control bit 1). The
// compare register gives one bit per entry whose tag holds the compare address's page; a page
// flush clears the valid bit (data bit 32) of the entry that maps the address; a 64 KB tag
// (bit 19) leaves the low three page bits out of both.
TEST(IocIommu, CompareAndPageFlush) {
    for (const bool flush_next : {false, true}) {
        std::vector<sim::fault_setting> faults;
        if (flush_next) {
            faults.push_back({"tavrik-tlb-flush-next", "0:A"});
        }
        sim::board b(board_of(tavrik, faults));
        chip_access c{b, *b.pci_controller(0)};
        c.wr(leaf_a + 0x200, 2);
        for (unsigned e = 0; e < 16; ++e) {
            c.wr(leaf_a + 0xa580 + 8 * e, 0);
            c.wr(leaf_a + 0xa600 + 8 * e, 0);
        }
        // Entry 3: DVMA page 0xff802000 (tag page 0x7fc01); entry 5: the 64 KB page 0xfc010000.
        c.wr(leaf_a + 0xa580 + 8 * 3, 0x200000 | 0x7fc01);
        c.wr(leaf_a + 0xa600 + 8 * 3, 0x100000000 | 0x1234);
        c.wr(leaf_a + 0xa580 + 8 * 5, 0x200000 | 0x80000 | 0x7e008);
        c.wr(leaf_a + 0xa600 + 8 * 5, 0x100000000 | 0x5678);
        c.wr(leaf_a + 0xa400, 0xff802000);
        EXPECT_EQ(c.rd(leaf_a + 0xa408), 1u << 3);
        c.wr(leaf_a + 0xa400, 0xfc01e000);  // inside the 64 KB page
        EXPECT_EQ(c.rd(leaf_a + 0xa408), 1u << 5);
        c.wr(leaf_a + 0xa400, 0xff804000);
        EXPECT_EQ(c.rd(leaf_a + 0xa408), 0u);
        c.wr(leaf_a + 0x210, 0xff802000);
        EXPECT_EQ(c.rd(leaf_a + 0xa600 + 8 * 3), flush_next ? 0x100001234u : 0x1234u);
        c.wr(leaf_a + 0x210, 0xfc01a000);
        EXPECT_EQ(c.rd(leaf_a + 0xa600 + 8 * 5), flush_next ? 0x100005678u : 0x5678u);
        if (flush_next) {
            // The flush of entry 3's page hit entry 4, that of entry 5's page entry 6.
            EXPECT_EQ(c.rd(leaf_a + 0xa600 + 8 * 6), 0u);
        }
    }
}

// The compare with a page bit lost: the lookup of entry 3's page, whose bit 0 (address bit 13)
// is set, finds nothing.
TEST(IocIommu, CompareWithALostBit) {
    sim::board b(board_of(tavrik, {{"tavrik-tlb-compare-bit", "0:A:0"}}));
    chip_access c{b, *b.pci_controller(0)};
    c.wr(leaf_a + 0x200, 2);
    for (unsigned e = 0; e < 16; ++e) {
        c.wr(leaf_a + 0xa580 + 8 * e, 0);
    }
    c.wr(leaf_a + 0xa580 + 8 * 3, 0x200000 | 0x7fc01);
    c.wr(leaf_a + 0xa400, 0xff802000);
    EXPECT_EQ(c.rd(leaf_a + 0xa408), 0u);
}

// Streaming cache of the original chip (16 pages of 2 lines; page tags at 0xba00, line tags at
// 0xbb00, 8 bytes apart; data RAM at 0xb000, page i's line k at words (2i + k) * 8; line k valid
// in bit 21 + k, dirty bytes from bits 18:13 to bits 5:0). A page flush with the cache enabled
// writes back the dirty bytes of the valid lines of the page and leaves them invalid; a flush
// synchronisation stores 1 into its block.
struct stc_case {
    const char* name;
    std::vector<sim::fault_setting> faults;
    uint64_t line_tag;
    uint64_t expected_word0;  // memory at the page's line 1 after the flush
    uint64_t expected_sync;
};

TEST(IocStreamingCache, PageFlushWritesTheDirtyBytesBack) {
    const uint64_t page = dram_base + 0x6000;
    const std::vector<stc_case> cases = {

        {"dirty_range", {}, (1u << 22) | (2u << 13) | 4u, 0xeeee2222eeeeeeee, 1},
        // The whole line (end field 0).
        {"whole_line", {}, 1u << 22, 0x1111222233334444, 1},
        {"range_ignored",
         {{"tavrik-stc-whole-line", "0:A"}},
         (1u << 22) | (2u << 13) | 4u,
         0x1111222233334444,
         1},
        {"sync_lost", {{"tavrik-stc-sync-lost", "0:A"}}, 1u << 22, 0x1111222233334444, 0},
    };
    for (const stc_case& k : cases) {
        SCOPED_TRACE(k.name);
        sim::board b(board_of(tavrik, k.faults));
        chip_access c{b, *b.pci_controller(0)};
        c.set_mem(page + 0x40, 0xeeeeeeeeeeeeeeee);
        c.set_mem(dram_base + 0x20000, 0);
        c.wr(leaf_a + 0x2800, 2);
        // Page tag entry 1: valid, page number, the page's address bits.
        c.wr(leaf_a + 0xba00 + 8, uint64_t{1} << 63 | (page >> 13) << 32 | (page & 0xffffe000));
        c.wr(leaf_a + 0xbb00 + 8, k.line_tag);
        c.wr(leaf_a + 0xb000 + 8 * ((2 * 1 + 1) * 8), 0x1111222233334444);
        c.wr(leaf_a + 0x2800, 0);
        c.wr(leaf_a + 0x2808, page);  // disabled: nothing happens
        EXPECT_EQ(c.mem(page + 0x40), 0xeeeeeeeeeeeeeeeeu);
        c.wr(leaf_a + 0x2800, 1);
        c.wr(leaf_a + 0x2808, page);
        EXPECT_EQ(c.mem(page + 0x40), k.expected_word0);
        c.wr(leaf_a + 0x2810, dram_base + 0x20000);
        EXPECT_EQ(c.mem(dram_base + 0x20000), k.expected_sync);
        c.wr(leaf_a + 0x2800, 3);
        EXPECT_EQ(c.rd(leaf_a + 0xbb00 + 8) & (1u << 22), 0u) << "the line stays valid";
    }
}

}  // namespace

namespace {

// Interrupts raised by software: a 1 written to an interrupt's clear register dispatches a
// mondo to the processor the map register names (interrupt id 30:26, node 25:21) when the map is
// valid (bit 31): data word 0 = the controller's agent number << 6 | the INO, the state then 1
// (received) until a 0 is written; without a valid map the state is 3 (pending). Board: node 3,
// processors 0x78 and 0x79, the controller at agent 0x1c.
struct mondo_case {
    const char* name;
    std::vector<sim::fault_setting> faults;
    unsigned ino;
    bool valid;
    int receiver;          // processor index holding the mondo, -1 for none
    uint64_t word;         // its data word 0
    uint64_t state_value;  // the state register after the raise
};

TEST(IocInterrupts, ASoftwareRaiseDispatchesAMondo) {
    const uint64_t to_0x79 = uint64_t{0x19} << 26 | uint64_t{3} << 21;
    const std::vector<mondo_case> cases = {
        {"slot_5", {}, 5, true, 1, 0x1c << 6 | 5, uint64_t{1} << 10},
        {"bus_error", {}, 0x34, true, 1, 0x1c << 6 | 0x34, uint64_t{1} << 40},
        {"map_not_valid", {}, 5, false, -1, 0, uint64_t{3} << 10},
        {"lost", {{"tavrik-interrupt-lost", "0:A"}}, 5, true, -1, 0, uint64_t{3} << 10},
        {"wrong_number",
         {{"tavrik-interrupt-number", "0:A"}},
         5,
         true,
         1,
         0x1c << 6 | 4,
         uint64_t{1} << 10},
        {"wrong_target",
         {{"tavrik-interrupt-target", "0:A"}},
         5,
         true,
         0,
         0x1c << 6 | 5,
         uint64_t{1} << 10},
    };
    for (const mondo_case& k : cases) {
        SCOPED_TRACE(k.name);
        sim::board b(board_of(tavrik, k.faults));
        chip_access c{b, *b.pci_controller(0)};
        const bool slot = k.ino < 0x30;
        const uint64_t map = slot ? 0x1000 + 8 * k.ino : 0x1180 + 8 * (k.ino - 0x30);
        c.wr(leaf_a + map, to_0x79 | (k.valid ? uint64_t{1} << 31 : 0));
        c.wr(leaf_a + map + 0x400, 1);
        EXPECT_EQ(c.rd(leaf_a + (slot ? 0xa800 : 0xa808)), k.state_value);
        for (unsigned cpu = 0; cpu < 2; ++cpu) {
            sim::interrupt_unit& irq = b.cpu(cpu).interrupts();
            irq.deliver();
            EXPECT_EQ(irq.busy(), static_cast<int>(cpu) == k.receiver) << "processor " << cpu;
            if (irq.busy()) {
                EXPECT_EQ(irq.incoming(0), k.word);
            }
        }
        c.wr(leaf_a + map + 0x400, 0);
        EXPECT_EQ(c.rd(leaf_a + (slot ? 0xa800 : 0xa808)), 0u);
    }
}

// Parity injection on a Morrin: a trigger bit that its group's control register arms shows in
// the group's status and raises the bus-error interrupt (INO 0x34) of leaf A for the
// interconnect side and leaf A, of leaf B for leaf B; an unarmed bit does nothing.
TEST(IocInterrupts, InjectedParityErrorsRaiseTheBusErrorInterrupt) {
    sim::board b(board_of(morrin_rev2));
    chip_access c{b, *b.pci_controller(0)};
    const uint64_t to_0x78 = uint64_t{0x18} << 26 | uint64_t{3} << 21 | uint64_t{1} << 31;
    c.wr(leaf_a + 0x11a0, to_0x78);
    c.wr(leaf_b + 0x11a0, to_0x78);
    c.wr(0x410070, 0xffffff);  // clear the interconnect status
    c.wr(0x410068, 0x10);
    c.wr(0x410078, 0x30);
    EXPECT_EQ(c.rd(0x410070) & 0x30, 0x10u);
    EXPECT_EQ(c.rd(leaf_a + 0xa808) >> 40 & 3, 1u);
    c.wr(leaf_a + 0x15a0, 0);
    c.wr(leaf_b + 0x2048, 0xffff);
    c.wr(leaf_b + 0x2040, 0x8);
    c.wr(leaf_b + 0x2050, 0x8);
    EXPECT_EQ(c.rd(leaf_b + 0x2048), 0x8u);
    EXPECT_EQ(c.rd(leaf_b + 0xa808) >> 40 & 3, 1u);
    EXPECT_EQ(c.rd(leaf_a + 0xa808) >> 40 & 3, 0u);
    c.wr(leaf_b + 0x2050, 0x4);  // not armed
    EXPECT_EQ(c.rd(leaf_b + 0x2048), 0x8u);
    sim::interrupt_unit& irq = b.cpu(0).interrupts();
    irq.deliver();
    ASSERT_TRUE(irq.busy());
    EXPECT_EQ(irq.incoming(0), 0x1cu << 6 | 0x34);
}

}  // namespace

// ---- ECC of blocks from the interconnect.

// A block store through leaf A's window with the check bits given per 16-byte chunk. The
// syndromes are worked out by hand from the code's check equations: data bit 0 (the last
// doubleword's bit 0) 0x03b, data bit 127 (the first doubleword's bit 63) 0x1b8.
struct ecc_case {
    const char* name;
    std::vector<sim::fault_setting> faults;
    uint64_t control;    // ECC control
    uint64_t high, low;  // the first chunk's doublewords
    bool zero_check;     // check bits sent as 0 (else the data's own)
    uint64_t mem_high, mem_low;
    uint64_t ce_afsr, ue_afsr;
    unsigned ino;  // the mondo processor 1 holds, 0 for none
};

TEST(IocEcc, BlocksAreCheckedCorrectedAndLogged) {
    constexpr uint64_t on = 0xe000000000000000;
    constexpr uint64_t primary = uint64_t{1} << 63;
    const std::vector<ecc_case> cases = {
        {"bit_0_corrected", {}, on, 0, 1, true, 0, 0, primary | 0x3b, 0, 0x31},
        {"bit_127_corrected", {}, on, uint64_t{1} << 63, 0, true, 0, 0, primary | 0x1b8, 0, 0x31},
        {"good_check_bits", {}, on, 0x1234, 0x5678, false, 0x1234, 0x5678, 0, 0, 0},
        {"checking_off", {}, 0, 0, 1, true, 0, 1, 0, 0, 0},
        // Corrected and logged, but the corrected-error interrupt is not enabled.
        {"corrected_errors_ignored",
         {},
         0xc000000000000000,
         0,
         1,
         true,
         0,
         0,
         primary | 0x3b,
         0,
         0},
        // Two bits: 0x3b ^ 0x1b8 = 0x183 names no single bit; the data goes on as it came.
        {"two_bits_uncorrectable",
         {},
         on,
         uint64_t{1} << 63,
         1,
         true,
         uint64_t{1} << 63,
         1,
         0,
         primary | 0x183,
         0x30},
        {"not_corrected",
         {{"tavrik-ecc-not-corrected", "0"}},
         on,
         0,
         1,
         true,
         0,
         1,
         primary | 0x3b,
         0,
         0x31},
        {"syndrome_bit_8",
         {{"tavrik-ecc-syndrome", "0:8"}},
         on,
         0,
         1,
         true,
         0,
         0,
         primary | 0x13b,
         0,
         0x31},
        {"interrupt_lost",
         {{"tavrik-ecc-interrupt-lost", "0"}},
         on,
         0,
         1,
         true,
         0,
         0,
         primary | 0x3b,
         0,
         0},
    };
    const uint64_t to_0x79 = uint64_t{0x19} << 26 | uint64_t{3} << 21 | uint64_t{1} << 31;
    for (const ecc_case& k : cases) {
        SCOPED_TRACE(k.name);
        dma_fixture f(tavrik, k.faults);
        f.c.wr(0x410030, 0xf800000000000000);  // the power-on UE
        f.c.wr(0x410020, k.control);
        f.c.wr(leaf_a + 0x1180, to_0x79);
        f.c.wr(leaf_a + 0x1188, to_0x79);
        const uint64_t words[8] = {k.high, k.low, 0, 0, 0, 0, 0, 0};
        const uint16_t check[4] = {
            static_cast<uint16_t>(k.zero_check ? 0 : sim::ecc::check_bits(k.high, k.low)), 0, 0, 0};
        ASSERT_TRUE(f.b.physical().checked_block_store(f.pio, words, check, 0));
        EXPECT_EQ(f.c.mem(f.page), k.mem_high);
        EXPECT_EQ(f.c.mem(f.page + 8), k.mem_low);
        EXPECT_EQ(f.c.rd(0x410040), k.ce_afsr);
        EXPECT_EQ(f.c.rd(0x410030), k.ue_afsr);
        if (k.ce_afsr != 0) {
            EXPECT_EQ(f.c.rd(0x410048), f.pio);
        }
        if (k.ue_afsr != 0) {
            EXPECT_EQ(f.c.rd(0x410038), f.pio);
        }
        sim::interrupt_unit& irq = f.b.cpu(1).interrupts();
        irq.deliver();
        EXPECT_EQ(irq.busy(), k.ino != 0);
        if (irq.busy()) {
            EXPECT_EQ(irq.incoming(0), uint64_t{0x1c} << 6 | k.ino);
        }
    }
}

// The AFSR keeps the first error's bit and marks a second one; its syndrome and the AFAR are
// the last error's. The error bits clear with ones; the syndrome stays until the next error.
TEST(IocEcc, ASecondErrorIsMarkedAndTheLastSyndromeKept) {
    dma_fixture f(tavrik);
    f.c.wr(0x410020, 0xe000000000000000);
    const uint64_t first[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    const uint64_t second[8] = {0, 0, 0, 0, 0, 0, uint64_t{1} << 63, 0};
    const uint16_t zero[4] = {0, 0, 0, 0};
    ASSERT_TRUE(f.b.physical().checked_block_store(f.pio, first, zero, 0));
    ASSERT_TRUE(f.b.physical().checked_block_store(f.pio, second, zero, 0));
    EXPECT_EQ(f.c.rd(0x410040), uint64_t{1} << 63 | uint64_t{1} << 60 | 0x1b8);
    EXPECT_EQ(f.c.rd(0x410048), f.pio + 0x30);
    f.c.wr(0x410040, 0xf800000000000000);
    EXPECT_EQ(f.c.rd(0x410040), 0x1b8u);
    EXPECT_EQ(f.t.ecc_counted().checked, 8u);
    EXPECT_EQ(f.t.ecc_counted().corrected, 2u);
    EXPECT_EQ(f.c.mem(f.page + 0x30), 0u);
}
