// The Ethernet function's subtests through the SC on the PCI board (pci.json: node 3, the Keswin
// on leaf B of the Tavrik at agent 0x7c, bus 0): every subtest passes on a healthy chip, each
// fault is found by the subtest that looks at it with its messages, a chip that reports a
// receive count it cannot mean fails the loopback and nothing else, and the external loopback
// hands the SC a status word it judges. Expected lines are worked out by hand from the routines'
// formats: %X prints eight hexadecimal digits, %d the decimal number.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sc/post_run.h"
#include "sc/session.h"

namespace {

const std::string boards = TORVEL_SOURCE_DIR "/boards/";

sc::board_desc pci_board() { return sc::load_board(boards + "pci.json"); }

constexpr uint16_t basic = 191;
constexpr uint16_t advanced = 193;

sc::post_report run(const sc::board_desc& board, const std::vector<sc::fault_desc>& faults,
                    uint16_t test, uint8_t level = 0x10) {
    sc::boot_options boot;
    boot.faults = faults;
    boot.settings.verbosity_level = 0x10;
    boot.settings.diag_level = level;
    sc::post_selection s;
    s.cpu = 0;
    s.phase = 0;
    s.test = test;
    return sc::run_post(board, boot, s, {});
}

// Whether `lines` holds `want` in this order (others may lie between them).
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
    size_t at = 0;
    for (const std::string& l : lines) {
        if (at < want.size() && l == want[at]) {
            ++at;
        }
    }
    return at == want.size();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        out += l + "\n";
    }
    return out;
}

TEST(KeswinScenario, EverySubtestPassesOnAHealthyChip) {
    for (const uint8_t level : {uint8_t{0x10}, uint8_t{0x40}}) {
        for (const uint16_t test : {basic, advanced}) {
            const sc::post_report r = run(pci_board(), {}, test, level);
            ASSERT_EQ(r.steps.size(), 1u);
            EXPECT_EQ(r.steps[0].result, sc::outcome::passed)
                << test << " " << r.steps[0].note << joined(r.steps[0].console);
            EXPECT_EQ(r.steps[0].errors, std::vector<std::string>{});
        }
    }
}

// At level 7 only the register subtest runs.
TEST(KeswinScenario, LevelSevenRunsTheRegisterSubtestOnly) {
    const sc::post_report r = run(pci_board(), {{"keswin-tx-stall", "0"}}, basic, 7);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].result, sc::outcome::passed);
    EXPECT_TRUE(
        in_order(r.steps[0].console, {"Subtest: KESWIN PCI Register Initialization for aid 0x7c"}));
    for (const std::string& l : r.steps[0].console) {
        EXPECT_EQ(l.find("FIFO"), std::string::npos) << l;
    }
}

struct fault_case {
    const char* name;
    sc::fault_desc fault;
    uint16_t test;
    std::string failing;               // the failing subtest
    std::string message;               // the error report's message, after header and component
    std::vector<std::string> details;  // lines the console holds, in order
};

std::ostream& operator<<(std::ostream& os, const fault_case& c) { return os << c.name; }

const std::string reg_init = "KESWIN PCI Register Initialization";
const std::string fifo = "KESWIN PCI FIFO Test";
const std::string loopback = "KESWIN PCI LOOPBACK Test";
const std::string not_received =
    "keswin_lpbk_test: Internal KESWIN loopback packets received in error";

class KeswinFault : public testing::TestWithParam<fault_case> {};

TEST_P(KeswinFault, TheSubtestReportsIt) {
    const fault_case& c = GetParam();
    const sc::post_report r = run(pci_board(), {c.fault}, c.test);
    ASSERT_EQ(r.steps.size(), 1u);
    const sc::post_step& s = r.steps[0];
    EXPECT_EQ(s.result, sc::outcome::failed);
    const tables::subtest_entry* f = r.failing_of(s);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, c.failing);
    ASSERT_GE(s.errors.size(), 3u) << joined(s.console);
    EXPECT_EQ(s.errors[2], c.message) << joined(s.console);
    EXPECT_TRUE(in_order(s.console, c.details)) << joined(s.console);
}

INSTANTIATE_TEST_SUITE_P(
    Keswin, KeswinFault,
    testing::Values(
        // A read/write bit the stuck-bit passes write: the first pattern's A = 0xffff & 0x7ff.
        fault_case{"register_bit_stuck_0",
                   {"keswin-stuck-0", "0:0x4:0"},
                   basic,
                   reg_init,
                   "keswin_reg_space_test: Test of Enet Config Failed",
                   {"keswin_bss32: Pass 1 Data Compare Failed",
                    "Data Compare Failed:", "\tAddr: 0x000006f8.00200004", "\tExp: 0x000007ff",
                    "\tGot: 0x000007fe", "\tXOR: 0x00000001",
                    "keswin_reg_test: bss32(0x000006f8.00200004, 0x7ff, 0x00000107) FAILED"}},
        // The software reset's plain bit is only written and compared by the set-up.
        fault_case{"compared_bit_stuck_1",
                   {"keswin-stuck-1", "0:0x1010:2"},
                   basic,
                   reg_init,
                   "keswin_reg_space_config: Test of Enet Software Reset Failed",
                   {"keswin_config_reg_rwv: verify error read: 0x00000004 expected: 0x00000000, "
                    "Enet Software Reset"}},
        // Memory decode off: the configuration set-up reads back 4 for 6.
        fault_case{"command_bit_stuck_0",
                   {"keswin-config-stuck-0", "0:0x4:1"},
                   basic,
                   reg_init,
                   "keswin_config_space_config: FAILED",
                   {"keswin_config_reg_rwv: verify error read: 0x00000004 expected: 0x00000006, "
                    "Command Reg."}},
        fault_case{"vendor_bit_stuck_1",
                   {"keswin-config-stuck-1", "0:0x0:3"},
                   basic,
                   reg_init,
                   "keswin_config_space_test: FAILED",
                   {"keswin_config_reg_rwv: verify error read: 0x00001a5f expected: 0x00001a57, "
                    "Vendor ID"}},
        // The global reset's TX bit never clears: the reset reports it and goes on; the set-up
        // then reads the bit back where it wrote 0.
        fault_case{"global_reset_never_ends",
                   {"keswin-reset-stuck", "0:tx"},
                   basic,
                   reg_init,
                   "Unable to reset KESWIN",
                   {"keswin_config_reg_rwv: verify error read: 0x00000001 expected: 0x00000000, "
                    "Enet Software Reset"}},
        // The TX MAC reset never ends: the loopback's initialisation stops there.
        fault_case{
            "mac_reset_never_ends",
            {"keswin-mac-reset-stuck", "0:tx"},
            basic,
            loopback,
            "Unable to reset KESWIN",
            // The subtest's later error summaries follow the first report unprinted.
            {"keswin_rst_txmac: unable to reset KESWIN TX_MAC_SW_RESET Reg 0x00000001",
             "ERROR STATUS RETURNED FROM KESWIN_RST_MAC", "Failed KESWIN PCI LOOPBACK Test"}},
        // The counting fill alternates the tag: entry 1 reads tag 0.
        fault_case{"tx_fifo_drops_the_tag",
                   {"keswin-fifo-tag", "0:tx"},
                   basic,
                   fifo,
                   "KESWIN TX fifo test failed",
                   {"TX FIFO tag word Compare Failure", "Index: 0x00000001", "Exp: 0x00000001",
                    "Got: 0x00000000"}},
        // The receive FIFO's second pass stores tag 1 everywhere.
        fault_case{"rx_fifo_drops_the_tag",
                   {"keswin-fifo-tag", "0:rx"},
                   basic,
                   fifo,
                   "KESWIN RX fifo test failed",
                   {"RX FIFO Pass 2 Compare Failure", "Index: 0x00000000",
                    "Exp: 0x00000001.0000ffff.0000ffff", "Got: 0x00000000.0000ffff.0000ffff",
                    "XOR: 0x00000000.00000000.00000000"}},
        // Address bit 3 ignored: entry 8's words (17, 18) land on entry 0.
        fault_case{"tx_fifo_ignores_address_bit_3",
                   {"keswin-fifo-address", "0:tx:3"},
                   basic,
                   fifo,
                   "KESWIN TX fifo test failed",
                   {"TX FIFO low word Compare Failure", "Index: 0x00000000", "Exp: 0x00000001",
                    "Got: 0x00000011"}},
        // Nothing sent: the kick says 8, the completion 0.
        fault_case{"tx_stalls",
                   {"keswin-tx-stall", "0"},
                   basic,
                   loopback,
                   "keswin_lpbk_test: Internal KESWIN loopback packets not transfered",
                   {"keswin_confirm_packets_sent: KESWIN All Packets Not Transmitted 0x00000008 "
                    "0x00000000"}},
        fault_case{"dropped_frame",
                   {"keswin-frame-drop", "0:0"},
                   basic,
                   loopback,
                   not_received,
                   {"keswin_poll_receive_packets: WARNING: NOT ALL KESWIN PACKETS RECEIVED "
                    "00000008 00000007"}},
        // Frames never come back: the status shows the transmitter done (TX all and done,
        // completion 8 in bits 31:19) and nothing received.
        fault_case{"loopback_ignored",
                   {"keswin-loopback-ignored", "0"},
                   basic,
                   loopback,
                   not_received,
                   {"keswin_poll_receive_packets: KESWIN INCORRECT STATUS 00400006"}},
        // The first payload byte of frame 0 (walking one: word 0 = 1, big-endian, so byte 0x10
        // is 0x00, inverted 0xff).
        fault_case{"corrupted_payload",
                   {"keswin-frame-corrupt", "0:16"},
                   basic,
                   loopback,
                   not_received,
                   {"keswin_poll_receive_packets: KESWIN PACKET 0 byte 0x00000010 IN ERROR",
                    "incomming ii = 0 size 128", "outgoing ii = 0 size 128"}},
        // The sequence number names no frame sent: counted as a wrong byte 15, no frame looked
        // up past the ones sent.
        fault_case{"corrupted_sequence_number",
                   {"keswin-frame-corrupt", "0:15"},
                   basic,
                   loopback,
                   not_received,
                   {"keswin_poll_receive_packets: KESWIN PACKET 0 byte 0x0000000f IN ERROR"}},
        // A count of 0x1fff frames: more than were sent, so no descriptor, buffer or
        // bookkeeping entry past the eighth is looked at.
        fault_case{"huge_receive_count",
                   {"keswin-rx-count", "0:0x1fff"},
                   basic,
                   loopback,
                   not_received,
                   {"keswin_poll_receive_packets: WARNING: NOT ALL KESWIN PACKETS RECEIVED "
                    "00000008 00001fff"}}),
    [](const testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

// A function that does not answer: its configuration read traps in the register subtest.
TEST(KeswinScenario, AMissingFunctionFailsTheRegisterSubtest) {
    const sc::post_report r = run(pci_board(), {{"keswin-missing", "0"}}, basic);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].result, sc::outcome::failed);
    ASSERT_NE(r.failing_of(r.steps[0]), nullptr);
    EXPECT_EQ(r.failing_of(r.steps[0])->name, reg_init);
}

// ---- The external loopback.

// Every frame's byte 0x20 is wrong in every attempt: three attempts (retries 2), then the last
// one's status word: failed (bit 4), attempt 2 (bits 11:8), best attempt 8 frames (27:24) and
// 8 bad bytes (63:28).
TEST(KeswinScenario, TheSCJudgesTheExternalLoopbacksStatusWord) {
    const sc::post_report r = run(pci_board(), {{"keswin-frame-corrupt", "0:0x20"}}, advanced);
    ASSERT_EQ(r.steps.size(), 1u);
    const sc::post_step& s = r.steps[0];
    EXPECT_EQ(s.result, sc::outcome::failed);
    ASSERT_NE(r.failing_of(s), nullptr);
    EXPECT_EQ(r.failing_of(s)->name, sc::ether_echo_subtest_name);
    EXPECT_EQ(s.note,
              "cpu 0: the external Ethernet loopback failed: status word 0x88000210 (last attempt "
              "2, 0 of them without a complete transfer, 0 with frames cut short; best attempt 8 "
              "frames, 8 bytes wrong)");
    // The subtest itself reports no error: the SC judges.
    EXPECT_EQ(s.errors, std::vector<std::string>{});
}

// Nothing is ever sent: every attempt times out (status 0x4), no attempt qualifies as best.
TEST(KeswinScenario, AnExternalLoopbackThatNeverSendsGivesUpAfterItsRetries) {
    const sc::post_report r = run(pci_board(), {{"keswin-tx-stall", "0"}}, advanced);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].result, sc::outcome::failed);
    EXPECT_EQ(r.steps[0].note,
              "cpu 0: the external Ethernet loopback failed: status word 0x3210 (last attempt 2, "
              "3 of them without a complete transfer, 0 with frames cut short; best attempt 0 "
              "frames, 0 bytes wrong)");
}

// One frame lost in the first attempt: the second attempt passes and the word says so.
TEST(KeswinScenario, ARetryThatPassesPassesTheExternalLoopback) {
    const sc::post_report r = run(pci_board(), {{"keswin-frame-drop", "0:3"}}, advanced);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].result, sc::outcome::passed) << r.steps[0].note;
}

// Without a partner on the port the SC gives the subtest no addresses: it passes at once.
TEST(KeswinScenario, WithoutAPartnerTheExternalLoopbackDoesNotRun) {
    sc::board_desc b = pci_board();
    for (sc::chip_desc& c : b.chips) {
        if (c.type == "keswin") {
            c.settings["partner"] = "none";
        }
    }
    const sc::post_report r = run(b, {{"keswin-tx-stall", "0"}}, advanced);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].result, sc::outcome::passed) << r.steps[0].note;
    EXPECT_EQ(r.steps[0].errors, std::vector<std::string>{});
}

// On the caged board's hardware with the full PCI image the Keswin sits behind leaf B's bridge
// of a Morrin (controller 0 at agent 0x9c). The advanced test's list has no bridge set-up, and
// run on its own (no basic test before it) it finds the bridge as the reset left it: its subtest
// brings the bridge up itself. The bridge is device 1 on bus 0 of leaf B, whose configuration
// window is 0x40200000000 | 4 << 28 | 1 << 27 | 1 << 25 = 0x4024a000000: its secondary bus
// number (0x19) at 0x4024a000819.
sc::board_desc caged_hardware() {
    sc::board_desc b = sc::load_board(boards + "cagedpci.json");
    b.image = "torvel_pci";
    return b;
}

// A cycle nobody answers: the processor's trap report names a bus error, a data access error or
// a bus time-out.
bool bus_error_in(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        if (l.find("Bus Error") != std::string::npos ||
            l.find("Data Access Error") != std::string::npos ||
            l.find("Time-out") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One step that passed with no error and no bus error behind the bridge.
void expect_passed_without_a_bus_error(const sc::post_report& r) {
    ASSERT_EQ(r.steps.size(), 1u);
    const sc::post_step& s = r.steps[0];
    EXPECT_EQ(s.result, sc::outcome::passed) << s.note << joined(s.console);
    EXPECT_EQ(s.errors, std::vector<std::string>{});
    EXPECT_FALSE(bus_error_in(s.console)) << joined(s.console);
    EXPECT_TRUE(r.problems.empty());
}

// The secondary bus number's bit 0 never reads 1 (register 0x19 of the bridge at 0x4024a000800).
const sc::fault_desc bridge_stuck{"pci-bridge-stuck-0", "0:0x19:0"};

// One step that failed in `subtest` with the bridge's register report, not with a bus error.
void expect_the_bridge_report(const sc::post_report& r, std::string_view subtest) {
    ASSERT_EQ(r.steps.size(), 1u);
    const sc::post_step& s = r.steps[0];
    EXPECT_EQ(s.result, sc::outcome::failed);
    ASSERT_NE(r.failing_of(s), nullptr);
    EXPECT_EQ(r.failing_of(s)->name, subtest);
    ASSERT_GE(s.errors.size(), 7u) << joined(s.console);
    EXPECT_EQ(std::vector<std::string>(s.errors.begin() + 2, s.errors.begin() + 7),
              (std::vector<std::string>{"\tPCI Bridge  8bit Register Error, ",
                                        "\taddress  00000402.4a000819", "\texpected 01",
                                        "\tobserved 00", "\twrote    01"}));
    EXPECT_FALSE(bus_error_in(s.console)) << joined(s.console);
    EXPECT_TRUE(r.problems.empty());
}

TEST(KeswinScenario, TheAdvancedTestAloneBringsUpTheBridgeOfAMorrin) {
    for (const uint8_t level : {uint8_t{0x10}, uint8_t{0x40}}) {
        expect_passed_without_a_bus_error(run(caged_hardware(), {}, advanced, level));
    }
}

// The frames really cross the bridge: byte 0x20 of every frame corrupted gives the same status
// word as on the Tavrik, whose Keswin needs no bridge (three attempts, the last one failed, best
// attempt 8 frames with 8 bytes wrong).
TEST(KeswinScenario, TheAdvancedTestAloneSendsItsFramesThroughTheBridge) {
    const sc::post_report r = run(caged_hardware(), {{"keswin-frame-corrupt", "0:0x20"}}, advanced);
    ASSERT_EQ(r.steps.size(), 1u);
    const sc::post_step& s = r.steps[0];
    EXPECT_EQ(s.result, sc::outcome::failed);
    ASSERT_NE(r.failing_of(s), nullptr);
    EXPECT_EQ(r.failing_of(s)->name, sc::ether_echo_subtest_name);
    EXPECT_EQ(s.note,
              "cpu 0: the external Ethernet loopback failed: status word 0x88000210 (last attempt "
              "2, 0 of them without a complete transfer, 0 with frames cut short; best attempt 8 "
              "frames, 8 bytes wrong)");
    EXPECT_FALSE(bus_error_in(s.console)) << joined(s.console);
}

// A bridge that does not take its set-up fails the subtest cleanly with the bridge's report (the
// secondary bus number's bit 0 never reads 1), not with a bus error behind it.
TEST(KeswinScenario, TheAdvancedTestAloneReportsABridgeThatDoesNotComeUp) {
    expect_the_bridge_report(run(caged_hardware(), {bridge_stuck}, advanced),
                             sc::ether_echo_subtest_name);
}

// Every subtest that reaches a function behind leaf B's bridge, run on its own (run-subtest, so
// nothing of its list before it), brings the bridge up itself: the Ethernet function's register,
// FIFO and internal loopback subtests, and the boot-bus controller's register subtest and SRAM
// test (which also opens the SRAM's window itself when no register subtest did).
struct alone_case {
    const char* name;
    uint16_t test;
    uint8_t subtest;
    const char* subtest_name;
};

std::ostream& operator<<(std::ostream& os, const alone_case& c) { return os << c.name; }

sc::post_report run_alone(const alone_case& c, const std::vector<sc::fault_desc>& faults) {
    sc::boot_options boot;
    boot.faults = faults;
    boot.settings.verbosity_level = 0x10;
    boot.settings.diag_level = 0x10;
    sc::post_selection s;
    s.cpu = 0;
    s.phase = 0;
    s.test = c.test;
    s.subtest = c.subtest;
    return sc::run_post(caged_hardware(), boot, s, {});
}

class AloneOnAMorrin : public testing::TestWithParam<alone_case> {};

TEST_P(AloneOnAMorrin, TheSubtestPassesWithoutABusError) {
    expect_passed_without_a_bus_error(run_alone(GetParam(), {}));
}

// A bridge that does not come up: the subtest fails with the bridge's report.
TEST_P(AloneOnAMorrin, ABridgeThatDoesNotComeUpFailsTheSubtestWithItsReport) {
    expect_the_bridge_report(run_alone(GetParam(), {bridge_stuck}), GetParam().subtest_name);
}

INSTANTIATE_TEST_SUITE_P(
    Subtests, AloneOnAMorrin,
    testing::Values(alone_case{"keswin_registers", basic, 1, "KESWIN PCI Register Initialization"},
                    alone_case{"keswin_fifos", basic, 2, "KESWIN PCI FIFO Test"},
                    alone_case{"keswin_internal_loopback", basic, 3, "KESWIN PCI LOOPBACK Test"},
                    alone_case{"zarnet_registers", 161, 1, "ZARNET PCI Reg Initialization"},
                    alone_case{"zarnet_iosram", 161, 2, "ZARNET IOSRAM MEMORY Test"}),
    [](const testing::TestParamInfo<alone_case>& i) { return std::string(i.param.name); });

TEST(KeswinScenario, StatusWordsTheSCReads) {
    EXPECT_EQ(sc::ether_echo_failure(0x08000100), "");  // last attempt passed
    EXPECT_EQ(sc::ether_echo_failure(0x70000000f0123715u | 0x10),
              "failed: status word 0x70000000f0123715 (last attempt 7, 3 of them without a "
              "complete transfer, 18 with frames cut short; best attempt 0 frames, 30064771087 "
              "bytes wrong)");
    sc::board_desc b = pci_board();
    EXPECT_EQ(sc::ether_echo_partner(b, 0), std::optional<uint64_t>{0x080020000001});
    EXPECT_EQ(sc::ether_echo_partner(b, 1), std::nullopt);
}

}  // namespace
