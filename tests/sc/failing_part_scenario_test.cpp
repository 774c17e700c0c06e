// A failing part named end to end on a PCI board whose banks the memory controllers decode
// exactly: an uncorrectable error injected in the source buffer of the DMA loopback test fails
// that test, the processor's "MEMFAIL" message names the DIMM, and the SC's run shows it in the
// results table and the JSON report.
//
// By hand: processor 0 (agent 0x078: node 3, slot 6, port 0) has chip 0's bank of 256 MB at
// 256 MB as logical bank 0; the DMA test's memory is share 1 of 8 of it (flags 4, first core),
// 0x12000000, and the 64-bit write loop loads its source from there. Logical bank 0 of port 0
// has DIMMs J13300, J13400, J13500, J13600; the entry of an uncorrectable error names DIMM 0.
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "sc/board.h"
#include "sc/cli/commands.h"
#include "sc/cli/run_reports.h"
#include "sc/cli/run_results.h"
#include "sc/dcb.h"
#include "sc/post_run.h"
#include "sc/session.h"
#include "tools/simport/sim_port.h"

namespace {

using testing::HasSubstr;

constexpr uint64_t error_enable_doubleword = 0x4b8;  // size 8, space 0x4b
constexpr uint64_t all_error_enables = 0xb;

sc::board_desc aligned_pci_board() {
    sc::board_desc b = sc::load_board(TORVEL_SOURCE_DIR "/boards/pci.json");
    b.memory = {{0, 0x4000000, std::nullopt, std::nullopt},
                {0x10000000, 0x10000000, 0u, std::nullopt},
                {0x20000000, 0x10000000, 1u, std::nullopt}};
    return b;
}

TEST(FailingPartScenario, AnUncorrectableErrorNamesTheDimmInTheRunsResults) {
    sc::session* booted = nullptr;
    sc::boot_options boot;
    boot.target = [&booted](const sc::board_desc& b, const sc::boot_options& o,
                            sc::console_listener l) {
        sc::boot_options plain = o;
        plain.target = nullptr;
        auto s = sc::boot_sim(b, plain, std::move(l));
        booted = s.get();
        return s;
    };
    bool enabled = false;
    sc::post_hooks hooks;
    // Before the first step the error is injected in the board's memory (no test of the image
    // offers it), and the SC switches error reporting on through a poke of the error enable
    // register, as it may; nothing in a POST run does so on its own.
    hooks.started = [&](const sc::post_report&, const sc::post_step& step) {
        if (enabled) {
            return;
        }
        enabled = true;
        sim::board* board = simport::simulated_board(booted->port());
        ASSERT_NE(board, nullptr);
        sim::apply_fault(*board, {"dram-ue", "0x12000000:5:77"});
        sc::command poke;
        poke.code = sc::DCB_POKE;
        poke.tp[0] = 0;
        poke.tp[1] = error_enable_doubleword;
        poke.tp[2] = all_error_enables;
        const sc::command_result r = booted->cpu(step.cpu).run(poke);
        EXPECT_EQ(r.test_rc, 1u);
    };
    sc::post_selection sel;
    sel.cpu = 0;
    sel.phase = 0;
    sel.test = 196;  // "PCI IOC External Functional Tests": the DMA loopback first
    const sc::post_report r = sc::run_post(aligned_pci_board(), boot, sel, hooks);

    const std::string part =
        "failing part: DIMM J13300 (uncorrectable, agent 0x078 logical bank 0, AFSR ";
    const sc::post_step* named = nullptr;
    for (const sc::post_step& s : r.steps) {
        for (const std::string& p : s.failing_parts) {
            if (p.rfind(part, 0) == 0) {
                named = &s;
            }
        }
    }
    std::string all;
    for (const sc::post_step& s : r.steps) {
        for (const std::string& l : s.console) {
            all += l + "\n";
        }
    }
    ASSERT_NE(named, nullptr) << cli::results_table(r) << all;
    EXPECT_EQ(named->result, sc::outcome::failed);
    EXPECT_THAT(cli::results_table(r), HasSubstr(part));
    bool console_named = false;
    for (const std::string& line : named->console) {
        console_named = console_named || line.find("N3/SB6/P0/B0 on J13300 J13400 J13500 J13600") !=
                                             std::string::npos;
    }
    EXPECT_TRUE(console_named);

    std::ostringstream json;
    cli::write_json_report(json, r, cli::run_options{});
    const auto j = nlohmann::json::parse(json.str());
    bool in_json = false;
    for (const auto& step : j["results"]) {
        for (const auto& p : step["failing_parts"]) {
            in_json = in_json || p.get<std::string>().rfind(part, 0) == 0;
        }
    }
    EXPECT_TRUE(in_json) << json.str();
}

}  // namespace
