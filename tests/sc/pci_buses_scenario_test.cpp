// The boot-bus test list through the SC on the PCI boards: it passes on a Morrin with its bridge
// (cagedpci: controller 0 at agent 0x9c, the boot-bus controller behind the bridge) and on a
// Tavrik (pci: controller 0 at 0x7c, no bridge), at the levels that run one, two and four march
// passes; each fault of the bridge and the I/O SRAM fails the subtest that sees it, with its
// message. Addresses are worked out by hand: cagedpci's leaf-B configuration window is
// 0x40200000000 | 4 << 28 | 1 << 27 | 1 << 25 = 0x4024a000000 (the bridge at + 0x800), its
// memory window 0x40000000000 | 10 << 34 = 0x42800000000 | 1 << 32 (the SRAM at 0x78900000 in
// it); pci's leaf-B memory window is 0x60000000000 | 3 << 38 | 0x1c << 33 = 0x6f800000000 (the
// SRAM at 0x900000 in it).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sc/post_run.h"
#include "sc/session.h"

namespace {

const std::string boards = TORVEL_SOURCE_DIR "/boards/";
constexpr uint16_t boot_bus_test = 161;

sc::post_report run(const std::string& board, const std::vector<sc::fault_desc>& faults,
                    uint8_t level = 0x10) {
    sc::boot_options boot;
    boot.faults = faults;
    boot.settings.verbosity_level = 0x10;
    boot.settings.diag_level = level;
    sc::post_selection s;
    s.cpu = 0;
    s.phase = 0;
    s.test = boot_bus_test;
    return sc::run_post(sc::load_board(boards + board), boot, s, {});
}

TEST(BootBusList, PassesOnBothVariantsAtEveryLevel) {
    for (const char* board : {"cagedpci.json", "pci.json"}) {
        for (const uint8_t level : {uint8_t{0x10}, uint8_t{0x20}, uint8_t{0x40}}) {
            const sc::post_report r = run(board, {}, level);
            ASSERT_EQ(r.steps.size(), 1u) << board;
            EXPECT_EQ(r.steps[0].result, sc::outcome::passed)
                << board << " level " << int{level} << ": " << r.steps[0].note;
            EXPECT_EQ(r.steps[0].errors, std::vector<std::string>{}) << board;
        }
    }
}

struct fault_case {
    const char* name;
    const char* board;
    sc::fault_desc fault;
    std::string failing;  // the failing subtest's name
    // Lines of the first error report after its header and component line.
    std::vector<std::string> message;
    // Lines the subtest prints before its report, in a row.
    std::vector<std::string> detail = {};
};

std::ostream& operator<<(std::ostream& os, const fault_case& c) { return os << c.name; }

std::vector<std::string> bridge16(const std::string& addr, const std::string& expected,
                                  const std::string& observed, const std::string& wrote) {
    return {"\tPCI Bridge 16bit Register Error, ", "\taddress  " + addr, "\texpected " + expected,
            "\tobserved " + observed, "\twrote    " + wrote};
}

std::vector<std::string> sram_line(const std::string& addr, const std::string& observed,
                                   const std::string& expected, const std::string& x) {
    return {"IOSRAM test failed address = 0x" + addr + ",\t", "observed = 0x" + observed + ",\t",
            "expected = 0x" + expected + ",\t", "xor = 0x" + x};
}

const std::string bridge_init = "ZARNET PCI Bridge Initialization";
const std::string reg_init = "ZARNET PCI Reg Initialization";
const std::string mem_test = "ZARNET IOSRAM MEMORY Test";
const std::string ones = "ffffffff.ffffffff";

class BootBusFault : public testing::TestWithParam<fault_case> {};

TEST_P(BootBusFault, TheSubtestReportsIt) {
    const fault_case& c = GetParam();
    const sc::post_report r = run(c.board, {c.fault});
    ASSERT_EQ(r.steps.size(), 1u);
    const sc::post_step& s = r.steps[0];
    EXPECT_EQ(s.result, sc::outcome::failed);
    const tables::subtest_entry* f = r.failing_of(s);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, c.failing);
    ASSERT_GE(s.errors.size(), 2 + c.message.size());
    EXPECT_EQ(std::vector<std::string>(s.errors.begin() + 2,
                                       s.errors.begin() + 2 + static_cast<long>(c.message.size())),
              c.message);
    EXPECT_TRUE(r.problems.empty());  // the processor went on to report its result
    if (!c.detail.empty()) {
        const auto at = std::find(s.console.begin(), s.console.end(), c.detail[0]);
        ASSERT_NE(at, s.console.end()) << c.detail[0];
        ASSERT_GE(static_cast<size_t>(s.console.end() - at), c.detail.size());
        EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(c.detail.size())), c.detail);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BootBusFault,
    testing::Values(
        // The master-abort bit of the bridge's status logged and never cleared.
        fault_case{"status_bit_sticks",
                   "cagedpci.json",
                   {"pci-bridge-status-sticks", "0:0x6:13"},
                   bridge_init,
                   bridge16("00000402.4a000806", "0280", "2280", "fb80")},
        // The secondary bus number's bit 0 never reads 1.
        fault_case{"bridge_bit_stuck",
                   "cagedpci.json",
                   {"pci-bridge-stuck-0", "0:0x19:0"},
                   bridge_init,
                   {"\tPCI Bridge  8bit Register Error, ", "\taddress  00000402.4a000819",
                    "\texpected 01", "\tobserved 00", "\twrote    01"}},
        // Nothing behind the bridge answers: the boot-bus controller's configuration read (bus 1
        // device 2) ends in a master abort, which the processor takes as a data access error
        // with the bus-error bit (43) logged.
        fault_case{"bridge_does_not_forward",
                   "cagedpci.json",
                   {"pci-bridge-no-forward", "0"},
                   reg_init,
                   {"\tData Access Error from address 00000402.4a011000. AFSR = "
                    "00000800.00000000"}},
        // The same on bus 0 device 4 of pci.json's leaf B (0x403f0000000).
        fault_case{"boot_bus_controller_absent",
                   "pci.json",
                   {"zarnet-absent", "0"},
                   reg_init,
                   {"\tData Access Error from address 00000403.f0002000. AFSR = "
                    "00000800.00000000"}},
        // Byte 0x1234 bit 5 is bit 29 of the doubleword at 0x1230.
        fault_case{"cell_stuck_at_0",
                   "cagedpci.json",
                   {"zarnet-sram-stuck-0", "0:0x1234:5"},
                   mem_test,
                   {"IOSRAM test failed"},
                   sram_line("00000429.78901230", "ffffffff.dfffffff", ones, "20000000")},
        // All ones first, then the complement: a cell stuck at 1 shows in the second element.
        fault_case{
            "cell_stuck_at_1",
            "pci.json",
            {"zarnet-sram-stuck-1", "0:0x1fff8:7"},
            mem_test,
            {"IOSRAM test failed"},
            sram_line("000006f8.0091fff8", "80000000.00000000", "00000000.00000000", "00000000")},
        // Lines 15 and 16: S + 0x8000 and S + 0x10000 reach the base, which reads ~0x10000.
        fault_case{"address_lines_shorted",
                   "cagedpci.json",
                   {"zarnet-sram-short", "0:15:16"},
                   mem_test,
                   {"IOSRAM test failed"},
                   sram_line("00000429.78900000", "ffffffff.fffeffff", ones, "00010000")}),
    [](const testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

// After the register subtest the SRAM test finds the window open and leaves the set-up alone:
// with the test-detail lines on (verbosity 0x40) the list announces the set-up once, in the
// register subtest.
TEST(BootBusList, TheSramTestDoesNotRepeatTheRegisterSubtestsSetUp) {
    for (const char* board : {"cagedpci.json", "pci.json"}) {
        sc::boot_options boot;
        boot.settings.verbosity_level = 0x40;
        boot.settings.diag_level = 0x10;
        sc::post_selection sel;
        sel.cpu = 0;
        sel.phase = 0;
        sel.test = boot_bus_test;
        const sc::post_report r = sc::run_post(sc::load_board(boards + board), boot, sel, {});
        ASSERT_EQ(r.steps.size(), 1u) << board;
        EXPECT_EQ(r.steps[0].result, sc::outcome::passed) << board;
        const std::vector<std::string>& con = r.steps[0].console;
        EXPECT_EQ(std::count_if(con.begin(), con.end(),
                                [](const std::string& l) {
                                    return l.find("Configuring ZARNET") != std::string::npos;
                                }),
                  1)
            << board;
    }
}

// The SRAM test run on its own (run-subtest: no register subtest before it, the windows as the
// reset left them) opens the SRAM's window itself and tests the SRAM there: a cell stuck at 0
// (byte 0x1234 bit 5, bit 29 of the doubleword at 0x1230) is found at the SRAM's address in the
// leaf-B memory window, on the Tavrik as on the Morrin behind its bridge.
TEST(BootBusSramAlone, TheTestFindsACellOfTheSramItself) {
    struct board_case {
        const char* board;
        std::string address;
    };
    for (const board_case& b : {board_case{"pci.json", "000006f8.00901230"},
                                board_case{"cagedpci.json", "00000429.78901230"}}) {
        sc::boot_options boot;
        boot.faults = {{"zarnet-sram-stuck-0", "0:0x1234:5"}};
        boot.settings.verbosity_level = 0x10;
        boot.settings.diag_level = 0x10;
        sc::post_selection sel;
        sel.cpu = 0;
        sel.phase = 0;
        sel.test = boot_bus_test;
        sel.subtest = 2;
        const sc::post_report r = sc::run_post(sc::load_board(boards + b.board), boot, sel, {});
        ASSERT_EQ(r.steps.size(), 1u) << b.board;
        const sc::post_step& s = r.steps[0];
        EXPECT_EQ(s.result, sc::outcome::failed) << b.board;
        ASSERT_NE(r.failing_of(s), nullptr) << b.board;
        EXPECT_EQ(r.failing_of(s)->name, mem_test);
        const std::vector<std::string> want =
            sram_line(b.address, "ffffffff.dfffffff", ones, "20000000");
        const auto at = std::find(s.console.begin(), s.console.end(), want[0]);
        ASSERT_NE(at, s.console.end()) << b.board;
        ASSERT_GE(static_cast<size_t>(s.console.end() - at), want.size());
        EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(want.size())), want);
        EXPECT_TRUE(r.problems.empty()) << b.board;
    }
}

}  // namespace
