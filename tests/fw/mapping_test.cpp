// Address-space mapping and the I/O configuration space: the device addresses over nodes, ports,
// leaves and platforms; the controller's windows as a model of the controller sees them
// programmed, with read-back mismatches from stuck register bits; the locked entries and the
// download window through the sim's data MMU.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board/mapping.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "errors/error_traps.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "platform/sim/pci/tavrik.h"
#include "start/post_bss.h"

namespace fwtest {
namespace {

constexpr uint64_t alt_layout = 0x12345678;

class MappingTest : public fw_test {
protected:
    void set_platform(uint8_t platform) { write(dcb_addr + fw::dcb_off::platform, {platform}); }
    void set_tp5(uint64_t v) { write_be(dcb_addr + fw::dcb_off::tp5, 8, v); }
    void set_error_level(uint8_t level) { write(dcb_addr + fw::dcb_off::error_level, {level}); }
    // A fresh board of node `node` whose board file names PCI I/O controller 0 at `port`, with
    // `faults` switched on.
    sim::tavrik& use_controller_board(uint32_t node, uint32_t port,
                                      std::vector<sim::fault_setting> faults = {}) {
        sim::board_config cfg = board_of(0x14, 1);
        cfg.node = static_cast<uint16_t>(node);
        cfg.chips = {{"tavrik", {{"ioc", "0"}, {"port", std::to_string(port)}}}};
        cfg.faults = std::move(faults);
        use_board(cfg);
        return *board().pci_controller(0);
    }
    uint64_t reg(const sim::tavrik& ioc, uint64_t offset) {
        return read_be(ioc.base() + offset, 8);
    }
};

// ---- Device addresses.

struct config_space_case {
    uint32_t node, port;
    uint64_t expected;
};

TEST(ConfigSpace, NodeAndPortTakeFiveBitsEach) {
    for (const config_space_case& c : std::vector<config_space_case>{
             {0, 0, 0x40000000000},
             {3, 0x18, 0x4003c000000},  // the port field is bits 27:23 only
             {0x1f, 0x1f, 0x401ff800000},
             {0x23, 0x38, 0x4003c000000},  // bits above five are dropped
         }) {
        EXPECT_EQ(fw::get_scorveldev_config_space(c.node, c.port), c.expected)
            << c.node << "/" << c.port;
    }
}

struct window_case {
    const char* name;
    uint8_t platform;
    uint32_t node, port, bus;
    uint64_t tp5;
    uint64_t cfg_window;
    uint64_t mem_window;
};

class Windows : public MappingTest, public testing::WithParamInterface<window_case> {};

// Both windows of the leaf come back as the base and sit enabled in the leaf's match register,
// with the fixed masks beside them; the other leaf's registers stay untouched.
TEST_P(Windows, ProgramTheLeafAndReturnTheBase) {
    const window_case& c = GetParam();
    sim::tavrik& ioc = use_controller_board(c.node, c.port);
    set_platform(c.platform);
    set_tp5(c.tp5);
    uint64_t cfg = 0;
    uint64_t mem = 0;
    body = [&] {
        cfg = fw::get_pci_config_space(c.node, c.port, c.bus);
        mem = fw::get_tavrik_devpair_space(c.node, c.port, c.bus);
    };
    run_to_end();
    EXPECT_EQ(cfg, c.cfg_window);
    EXPECT_EQ(mem, c.mem_window);
    const uint64_t leaf = c.bus == 1 ? 0 : fw::ioc::leaf_b;
    const uint64_t other = c.bus == 1 ? fw::ioc::leaf_b : 0;
    EXPECT_EQ(reg(ioc, fw::ioc::pcia_cfgio_match + leaf), fw::ioc::match_enable | c.cfg_window);
    EXPECT_EQ(reg(ioc, fw::ioc::pcia_cfgio_mask + leaf), 0x7fffe000000u);
    EXPECT_EQ(reg(ioc, fw::ioc::pcia_mem_match + leaf), fw::ioc::match_enable | c.mem_window);
    EXPECT_EQ(reg(ioc, fw::ioc::pcia_mem_mask + leaf), 0x7ff00000000u);
    EXPECT_EQ(reg(ioc, fw::ioc::pcia_cfgio_match + other), 0u);
    EXPECT_EQ(reg(ioc, fw::ioc::pcia_mem_match + other), 0u);
    EXPECT_EQ(published(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Windows,
    testing::Values(window_case{"ostavo_leaf_a", 1, 3, 0x18, 1, 0, 0x403e2000000, 0x6f100000000},
                    window_case{"ostavo_leaf_b", 2, 3, 0x19, 0, 0, 0x403e4000000, 0x6f200000000},
                    // The alternative layout: the node moves to bit 29, three port bits are used.
                    window_case{"ostavo_alternative", 1, 3, 0x1b, 0, alt_layout, 0x4026c000000,
                                0x49a00000000},
                    // Halvex: leaf A leaves bit 25 and bit 32 clear, leaf B sets them.
                    window_case{"halvex_leaf_a", 3, 4, 0x09, 1, 0, 0x4024c000000, 0x42a00000000},
                    window_case{"halvex_leaf_b", 3, 4, 0x09, 0, 0, 0x4024e000000, 0x42b00000000}),
    [](const testing::TestParamInfo<window_case>& i) { return i.param.name; });

// A match-register bit that does not take the write (the board's named fault): the read-back
// names the register, and the window's base is still returned.
TEST_F(MappingTest, StuckMatchBitIsReportedWithTheRegistersLabel) {
    use_controller_board(3, 0x18, {{"tavrik-stuck-0", "0:0x400070:63"}});
    set_platform(1);
    set_error_level(0x40);
    uint64_t cfg = 0;
    body = [&] { cfg = fw::get_pci_config_space(3, 0x18, 0); };
    run_to_end();
    EXPECT_EQ(cfg, 0x403e0000000u);
    const std::string out = published();
    EXPECT_NE(out.find("\tError, PCI IOC CSR PBM ConfigIO ADMATCH REG WRITE/READ, \n"
                       "\taddress  00000400.3c400070\n\texpected 80000403.e0000000\n"
                       "\tobserved 00000403.e0000000\n\txor      80000000.00000000\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("ADMASK"), std::string::npos) << out;
}

struct csr_case {
    const char* name;
    unsigned stuck_bit;  // 0: none
    bool stuck_value;
    uint32_t result;
};

class ControllerCsr : public MappingTest, public testing::WithParamInterface<csr_case> {};

// The node field and the port bits are checked under the register's mask; a stuck bit there
// fails the set-up, a stuck bit outside it does not.
TEST_P(ControllerCsr, ReadBackDecidesTheResult) {
    const csr_case& c = GetParam();
    std::vector<sim::fault_setting> faults;
    if (c.stuck_bit != 0) {
        faults.push_back({c.stuck_value ? "tavrik-stuck-1" : "tavrik-stuck-0",
                          "0:0x410000:" + std::to_string(c.stuck_bit)});
    }
    use_controller_board(3, 0x18, faults);
    set_platform(1);
    set_error_level(0x40);
    uint32_t rc = 0;
    body = [&] { rc = fw::config_tavrik_csr(3 << 5 | 0x18); };
    run_to_end();
    EXPECT_EQ(rc, GetParam().result);
    EXPECT_EQ(published().find("PCI I/O controller CSR") != std::string::npos, rc == 2);
}

INSTANTIATE_TEST_SUITE_P(Bits, ControllerCsr,
                         testing::Values(csr_case{"healthy", 0, false, 1},
                                         csr_case{"node_bit", 25, false, 2},  // node 3: 25, 26
                                         csr_case{"outside_the_check", 10, true, 1}),
                         [](const testing::TestParamInfo<csr_case>& i) { return i.param.name; });

struct iosram_case {
    uint8_t platform;
    uint64_t window;
    uint64_t expected;
};

// The I/O SRAM lies in the leaf-B memory window the controller's own board programmed.
TEST_F(MappingTest, IoSramAddressFollowsTheProgrammedLeafBWindow) {
    for (const iosram_case& c : std::vector<iosram_case>{
             {1, 0x6f000000000, 0x6f000900000},
             {3, 0x42b00000000, 0x42b78000000},
         }) {
        SCOPED_TRACE(int{c.platform});
        use_controller_board(3, 0x18).program(fw::ioc::pcia_mem_match + fw::ioc::leaf_b,
                                              fw::ioc::match_enable | c.window);
        set_platform(c.platform);
        uint64_t sram_at = 0;
        body = [&] { sram_at = fw::get_iopci_sramadd(3, 0x18, 0); };
        run_to_end();
        EXPECT_EQ(sram_at, c.expected);
    }
}

struct ivrane_case {
    uint32_t node, port, kind;
    uint64_t expected;
    const char* id_line;
};

// The older bridge: the port-bus id is port / 2 + 8 for kind 1, the port itself otherwise.
TEST_F(MappingTest, IvraneDevicePairSpace) {
    for (const ivrane_case& c : std::vector<ivrane_case>{
             {0, 0x1a, 1, 0x60000000000 | uint64_t{0x15} << 33, "IVRANE ID : 00000015\n"},
             {2, 0x05, 0, 0x60000000000 | uint64_t{2} << 38 | uint64_t{5} << 33,
              "IVRANE ID : 00000005\n"},
         }) {
        use_board(0x14, 1);
        uint64_t got = 0;
        body = [&] { got = fw::get_ivrane_devpair_space(c.node, c.port, c.kind); };
        run_to_end();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(published(), c.id_line);
    }
}

// ---- Translations.

constexpr uint64_t unmapped_va = 0x100000;

// With the MMUs on, the boot-bus space and SRAM are reached through their locked entries at
// their own addresses; an address no entry maps takes the fast data MMU miss.
TEST_F(MappingTest, MapTorvelMapsSramAndLeavesTheRestUnmapped) {
    const uint64_t cell = sram + 0x3000;
    write_be(cell, 8, 0x0123456789abcdef);
    write_be(unmapped_va, 8, 0x5a5a);
    uint64_t before = 0;
    uint64_t through_sram = 0;
    uint32_t rc = 0;
    uint8_t mapped = 0;
    bool after_miss = false;
    body = [&] {
        before = fw::ldx(unmapped_va);  // MMUs off: physical
        rc = fw::map_torvel();
        mapped = fw::my_bss().mapped;
        through_sram = fw::ldx(cell);
        fw::stx(cell, 0xfeed);
        fw::ldx(unmapped_va);
        after_miss = true;
    };
    start();
    for (int i = 0; i < 20 && running(); ++i) {
        pass(100000);
    }
    ASSERT_FALSE(running());
    EXPECT_EQ(board().stop_reason(0), "trap 0x68 at tl 0 with no trap entry");
    EXPECT_EQ(before, 0x5a5au);
    EXPECT_EQ(rc, 1u);
    EXPECT_EQ(mapped, 1);
    EXPECT_EQ(through_sram, 0x0123456789abcdefu);
    EXPECT_EQ(read_be(cell, 8), 0xfeedu);
    EXPECT_FALSE(after_miss);
}

// The boot-bus entry is not writable: a store through it takes the protection trap.
TEST_F(MappingTest, StoreThroughTheBootBusEntryIsProtected) {
    body = [&] {
        fw::map_torvel();
        fw::stx(fw::bootbus_va + 0x800, 1);
    };
    start();
    for (int i = 0; i < 20 && running(); ++i) {
        pass(100000);
    }
    ASSERT_FALSE(running());
    EXPECT_EQ(board().stop_reason(0), "trap 0x6c at tl 0 with no trap entry");
}

// The dump shows the two locked entries map_torvel loaded, the others empty.
TEST_F(MappingTest, DataTlbDumpShowsTheLockedEntries) {
    set_verbosity(0x40);
    body = [] {
        fw::map_torvel();
        fw::dump_dtlb_entry();
    };
    run_to_end();
    const std::string out = published();
    EXPECT_EQ(out.rfind("    test case Dump 4M DTLB : DCU = 00000000.0000000c\n", 0), 0u) << out;
    EXPECT_NE(out.find("entry:  0, data: 00000000.00000000, tag: 00000000.00000000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("entry: 14, data: e00007ff.f0000049, tag: 000007ff.f0000000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("entry: 15, data: c00007ff.f090004b, tag: 000007ff.f0900000\n"),
              std::string::npos)
        << out;
}

// A miss below the I/O space is mapped to itself by the miss handler and the access then goes
// to that physical address; an I/O address is left alone.
TEST_F(MappingTest, MissHandlerMapsMemoryToItself) {
    write_be(unmapped_va + 8, 8, 0x600d);
    uint32_t memory_rc = 0;
    uint32_t io_rc = 0;
    uint64_t value = 0;
    body = [&] {
        fw::map_torvel();
        fw::stxa(0x30, fw::asi::dmmu, unmapped_va);
        memory_rc = fw::fd_miss_handler();
        value = fw::ldx(unmapped_va + 8);
        fw::stxa(0x30, fw::asi::dmmu, 0x40000000000);
        io_rc = fw::fd_miss_handler();
    };
    run_to_end();
    EXPECT_EQ(memory_rc, 1u);
    EXPECT_EQ(value, 0x600du);
    EXPECT_EQ(io_rc, 2u);
    EXPECT_EQ(published(), "Data mmu miss not handled for 00000400.00000000\n");
}

// Halvex memory comes from the control block's slice: the window at virtual 0 is the slice.
TEST_F(MappingTest, DownloadWindowAtVirtualZeroIsTheSlice) {
    set_platform(3);
    write_be(dcb_addr + fw::dcb_off::get_mem_1MB_slice, 4, 8);
    write_be(dcb_addr + fw::dcb_off::get_mem_mbytes, 4, 4);
    uint32_t rc = 0;
    body = [&] {
        fw::map_torvel();
        rc = fw::map_iopost();
        fw::stx(0x10, 0x1122334455667788);
        fw::stx(fw::download_window_size - 8, 0x99);
    };
    start();
    const uint64_t image_word = read_be(0x10, 8);  // physical 0 holds the running image
    run_to_end();
    EXPECT_EQ(rc, 1u);
    EXPECT_EQ(read_be(0x800010, 8), 0x1122334455667788u);
    EXPECT_EQ(read_be(0x800000 + fw::download_window_size - 8, 8), 0x99u);
    EXPECT_EQ(read_be(0x10, 8), image_word);
}

// Without memory for the window nothing is mapped and the warning is printed.
TEST_F(MappingTest, DownloadWindowWithoutMemoryFails) {
    set_platform(3);
    set_verbosity(0x10);
    write_be(dcb_addr + fw::dcb_off::get_mem_mbytes, 4, 2);  // less than the window's 4 MB
    uint32_t rc = 0;
    body = [&] { rc = fw::map_iopost(); };
    run_to_end();
    EXPECT_EQ(rc, 2u);
    EXPECT_EQ(published(), "\tWARNING :Memory is not available in this board. Skipping test.\n");
}

// ---- The domain tables behind map_isrm.

constexpr uint64_t iosram_window_pa = 0x63000900000;  // node 0, board 6: port 0x18, leaf B

struct isrm_case {
    const char* name;
    uint8_t type;
    bool magic;
    uint32_t result;
    bool pointers_set;
};

class IoSramTables : public MappingTest, public testing::WithParamInterface<isrm_case> {};

// The PCI I/O board's SRAM (the board's "iosram" chip): mapped through the window its controller
// decodes when its directory is there; a wrong board type or a missing directory leaves the
// three table pointers as they were.
TEST_P(IoSramTables, MapsTheWindowAndFindsTheTables) {
    const isrm_case& c = GetParam();
    sim::board_config cfg = board_of(0x14, 1);
    cfg.platform = 1;
    cfg.chips = {{"iosram", {{"board", "6"}}}};
    use_board(cfg);
    set_platform(1);
    write(dcb_addr + fw::dcb_off::isrm_bd_num, {6});
    write(dcb_addr + fw::dcb_off::isrm_bd_type, {c.type});
    if (c.magic) {
        write_string(iosram_window_pa, "TOCSRAM");
    }
    write_be(iosram_window_pa + 0x0c, 4, 2);
    write_tags(iosram_window_pa,
               {{"PTDESCA", 0xfc10, 0x1000}, {"SLCINFO", 0x1b0, 0x20000}, {"RETAINM", 8, 0x21000}});
    write_be(iosram_window_pa + 0x1000 + 0x10, 8, 0x0102030405060708);
    uint32_t rc = 0;
    uint64_t pointers[3] = {};
    uint64_t first_word = 0;
    body = [&] {
        fw::pda_p = 1;
        fw::slice_info_p = 1;
        fw::retm_p = 1;
        rc = fw::map_isrm();
        pointers[0] = fw::pda_p;
        pointers[1] = fw::slice_info_p;
        pointers[2] = fw::retm_p;
        if (rc == 1) {
            first_word = fw::ldx(fw::pda_p + 0x10);
        }
    };
    run_to_end();
    EXPECT_EQ(rc, c.result);
    if (c.pointers_set) {
        EXPECT_EQ(pointers[0], fw::isrm_window + 0x1000);
        EXPECT_EQ(pointers[1], fw::isrm_window + 0x20000);
        EXPECT_EQ(pointers[2], fw::isrm_window + 0x21000);
        EXPECT_EQ(first_word, 0x0102030405060708u);
    } else {
        EXPECT_EQ(pointers[0], 1u);
        EXPECT_EQ(pointers[1], 1u);
        EXPECT_EQ(pointers[2], 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, IoSramTables,
                         testing::Values(isrm_case{"pci_board", 1, true, 1, true},
                                         isrm_case{"no_directory", 1, false, 2, false},
                                         isrm_case{"link_board", 3, true, 2, false},
                                         isrm_case{"no_board_type", 0, true, 2, false}),
                         [](const testing::TestParamInfo<isrm_case>& i) { return i.param.name; });

struct ldd_case {
    uint8_t version;
    uint64_t slices, retained;
};

// Halvex: the slices and the retained-memory descriptor sit inside the domain descriptor at
// offsets chosen by its structure version.
TEST_F(MappingTest, HalvexTablesInsideTheDomainDescriptor) {
    for (const ldd_case& c : std::vector<ldd_case>{{1, 0x5f0, 0x7a0}, {2, 0x15f8, 0x17a8}}) {
        SCOPED_TRACE(int{c.version});
        use_board(0x14, 1);
        set_platform(3);
        write_directory({{"TDRLLDD", 0x2000, 0x30000}}, 0);
        write_be(sram + 0x30000 + 4, 1, c.version);
        uint32_t rc = 0;
        uint64_t pointers[3] = {};
        body = [&] {
            rc = fw::map_isrm();
            pointers[0] = fw::ldd_p;
            pointers[1] = fw::slice_info_p;
            pointers[2] = fw::retm_p;
        };
        run_to_end();
        EXPECT_EQ(rc, 1u);
        EXPECT_EQ(pointers[0], sram + 0x30000);
        EXPECT_EQ(pointers[1], sram + 0x30000 + c.slices);
        EXPECT_EQ(pointers[2], sram + 0x30000 + c.retained);
    }
}

}  // namespace
}  // namespace fwtest
