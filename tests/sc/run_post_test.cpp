// The pure parts of the SC's POST run: the interrupt value it expects of a processor, the
// error reports it picks out of a console, and where it finds the component status array; and
// how a run stops when the user asks it to.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fake_port.h"
#include "sc/post_run.h"
#include "sc/tables.h"

namespace {

// Whether the I/O SRAM the SC writes for `b` holds the array under its key.
bool io_sram_holds_the_array(const sc::board_desc& b) {
    if (b.isrm_board == 0) {
        return false;
    }
    const std::vector<uint8_t> io = sc::io_sram_tables(b);
    const std::string_view key = "PTDESCA";
    return std::search(io.begin(), io.end(), key.begin(), key.end()) != io.end();
}

// Phases that need the component status array run on the boards whose I/O SRAM the SC filled
// with it, and on no other.
TEST(ComponentStatusArray, PlacedWhereTheIoSramHoldsIt) {
    for (const char* name : {"exp", "pci", "cagedpci", "linkio"}) {
        SCOPED_TRACE(name);
        const sc::board_desc b =
            sc::load_board(std::string(TORVEL_SOURCE_DIR "/boards/") + name + ".json");
        EXPECT_EQ(sc::component_status_array_placed(b), io_sram_holds_the_array(b));
        EXPECT_EQ(sc::component_status_array_placed(b), b.platform != 3);
    }
    sc::board_desc no_iosram = sc::load_board(TORVEL_SOURCE_DIR "/boards/pci.json");
    no_iosram.isrm_board = 0;
    EXPECT_FALSE(sc::component_status_array_placed(no_iosram));
}

struct value_case {
    uint16_t aid;
    uint64_t value;
};

TEST(Cpu2scValue, ExpanderAgentBit3AndLowBits) {
    for (const auto& c : std::vector<value_case>{{0x2a9, 0xad},  // expander 21, device 9
                                                 {0x0a8, 0x2c},  // expander 5, device 8
                                                 {0x0a3, 0x2b},  // device 3: bit 3 clear
                                                 {0x3ff, 0xff},
                                                 {0x01f, 0x07},  // bits 4 and 2 do not count
                                                 {0x000, 0x00}}) {
        EXPECT_EQ(sc::cpu2sc_value(c.aid), c.value) << std::hex << c.aid;
    }
}

using lines = std::vector<std::string>;

struct report_case {
    std::string name;
    lines console;
    lines reports;
};

class ErrorReports : public testing::TestWithParam<report_case> {};

TEST_P(ErrorReports, HeaderAndMessageUpToTheSequencersNextLine) {
    EXPECT_EQ(sc::error_reports(GetParam().console), GetParam().reports);
}

const lines header = {"ERROR: TEST=T,SUBTEST=S ID=201.1",
                      "Component under test: /N5/IB6/P0 Expander"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorReports,
    testing::Values(report_case{"none", {"Subtest: S ", "Subtest complete: S"}, {}},
                    report_case{
                        "header_and_message",
                        {"Subtest: S ", header[0], header[1], "\tPELLUX scratch register error",
                         "\texpected 00FFFFFF", "Failed S", "Subtest complete: S"},
                        {header[0], header[1], "\tPELLUX scratch register error",
                         "\texpected 00FFFFFF"}},
                    // A message without a tab still belongs to its header.
                    report_case{"untabbed_message",
                                {header[0], header[1], "get_slot(aid, &slot) failed", "Failed S"},
                                {header[0], header[1], "get_slot(aid, &slot) failed"}},
                    report_case{"two_reports_and_a_warning",
                                {header[0], "\tone", header[0], "\ttwo", "Subtest: U ",
                                 "WARNING: Asynchronous Event.", "\tthree", "Test: next"},
                                {header[0], "\tone", header[0], "\ttwo",
                                 "WARNING: Asynchronous Event.", "\tthree"}}),
    [](const testing::TestParamInfo<report_case>& i) { return i.param.name; });

// Tables that cannot be walked on the board are the board's failure, not bad input: the report
// holds it as its one problem. The board here keeps whatever lies at the image's place, a
// table pointer far past the image.
TEST(PlacedTables, WalkThatFailsOnTheBoardIsABoardFailure) {
    const sc::board_desc board = sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json");
    sc::boot_options boot;
    boot.target = [](const sc::board_desc& b, const sc::boot_options& o,
                     sc::console_listener listener) {
        auto port = std::make_unique<sc_test::fake_port>();
        port->put(0x6000, 8, 0x7fffff00);
        return std::make_unique<sc::session>(b, std::move(port), o, std::move(listener));
    };
    const sc::post_report r = sc::run_post(board, boot, {}, {});
    EXPECT_TRUE(r.steps.empty());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].rfind("the tables of the image torvel_exp on the board: ", 0), 0u)
        << r.problems[0];
    EXPECT_FALSE(r.passed());
}

// Ctrl-C during a loop run: the running processor gets the abort flag, finishes its pass and
// its step ends with the firmware's result; no later step runs, and the report says why.
TEST(StopRequest, EndsTheRunningStepAfterItsPassAndRunsNothingMore) {
    const sc::board_desc board = sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json");
    sc::boot_options boot;
    boot.settings.tcflags = 1;  // loop
    sc::post_hooks hooks;
    unsigned asked = 0;
    hooks.stop_requested = [&] { return ++asked > 40; };
    const sc::post_report r = sc::run_post(board, boot, {}, hooks);
    ASSERT_EQ(r.steps.size(), 4u);
    EXPECT_TRUE(r.interrupted);
    EXPECT_EQ(r.stopped, "the run was stopped (Ctrl-C)");
    EXPECT_EQ(r.steps[0].result, sc::outcome::passed);
    EXPECT_EQ(r.steps[0].note, "the run was stopped (Ctrl-C) during this test");
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(r.steps[i].result, sc::outcome::not_run) << i;
        EXPECT_EQ(r.steps[i].note, "not reached: the run was stopped (Ctrl-C)") << i;
    }
    EXPECT_TRUE(r.passed());
}

}  // namespace
