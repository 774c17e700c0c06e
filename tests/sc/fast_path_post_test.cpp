// A whole POST run of the expander board gives the same console text and the same report with
// the simulated board's access fast path on and off, healthy and with faults that fail tests.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sc/board.h"
#include "sc/post_run.h"

namespace {

struct run_text {
    std::vector<std::string> lines;  // "cpuN: line" as the run shows them
    std::vector<std::string> steps;  // result, note, failing subtest and errors of each step
    std::vector<std::string> problems;
    bool operator==(const run_text&) const = default;
};

run_text run(const std::string& board_name, bool fast, const std::vector<sc::fault_desc>& faults) {
    sc::board_desc board =
        sc::load_board(std::string(TORVEL_SOURCE_DIR) + "/boards/" + board_name + ".json");
    board.sim_fast_path = fast;
    sc::boot_options boot;
    boot.faults = faults;
    run_text t;
    sc::post_hooks hooks;
    hooks.line = [&t](unsigned cpu, const std::string& line) {
        t.lines.push_back("cpu" + std::to_string(cpu) + ": " + line);
    };
    const sc::post_report r = sc::run_post(board, boot, {}, hooks);
    for (const sc::post_step& s : r.steps) {
        std::string step = std::to_string(s.cpu) + " " +
                           std::to_string(static_cast<int>(s.result)) + " " + s.note + " " +
                           (s.failing ? std::to_string(*s.failing) : "-");
        for (const std::string& e : s.errors) {
            step += " | " + e;
        }
        t.steps.push_back(step);
    }
    t.problems = r.problems;
    return t;
}

struct post_case {
    const char* board;
    std::vector<sc::fault_desc> faults;
};

class FastPathPost : public testing::TestWithParam<post_case> {};

TEST_P(FastPathPost, SameConsoleTextAndReport) {
    const post_case& c = GetParam();
    const run_text on = run(c.board, true, c.faults);
    const run_text off = run(c.board, false, c.faults);
    ASSERT_FALSE(on.lines.empty());
    ASSERT_FALSE(on.steps.empty());
    EXPECT_EQ(on.lines, off.lines);
    EXPECT_EQ(on.steps, off.steps);
    EXPECT_EQ(on.problems, off.problems);
    // The faults show: the run is not the healthy one.
    if (!c.faults.empty()) {
        EXPECT_NE(on, run(c.board, true, {}));
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, FastPathPost,
                         testing::Values(post_case{"exp", {}},
                                         post_case{"exp", {{"pellux-cage-base-stuck-0", "3"}}},
                                         post_case{"exp", {{"pellux-node", "4"}}},
                                         post_case{"exp", {{"pellux-cpu2sc-dropped", ""}}}));

}  // namespace
