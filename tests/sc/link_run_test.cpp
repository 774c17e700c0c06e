// torvel-sc run on the cluster-link board: every phase tests the link controller of its number
// as the testee, the first step on a controller checks its reset state and later ones are told
// it is set up, a board without a phase's controller leaves that phase not run, and a fault
// fails the subtest that sees it on the controller that has it.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sc/board.h"
#include "sc/cli/commands.h"
#include "sc/post_run.h"
#include "tools/simport/sim_port.h"

namespace {

using testing::HasSubstr;
using testing::Not;

const std::string link_board = std::string(TORVEL_SOURCE_DIR) + "/boards/linkio.json";

struct run_outcome {
    int code = -1;
    std::string out;
};

run_outcome run(const std::string& board, std::vector<std::string> inject = {},
                const std::string& phase = "", const std::string& cpu = "") {
    cli::run_options o;
    o.board.board_file = board;
    o.board.inject = std::move(inject);
    o.phase = phase;
    o.cpu = cpu;
    std::ostringstream out;
    run_outcome r;
    r.code = cli::run_board(o, out);
    r.out = out.str();
    return r;
}

// The results table's rows without the header and the counts, spaces squeezed.
std::vector<std::string> rows(const std::string& out) {
    std::vector<std::string> r;
    std::istringstream in(out.substr(out.find("results of board")));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line) && line.rfind("passed ", 0) != 0) {
        if (line.rfind("  NUVARO", 0) != 0) {
            continue;
        }
        std::istringstream words(line);
        std::string squeezed;
        for (std::string w; words >> w;) {
            squeezed += (squeezed.empty() ? "" : " ") + w;
        }
        r.push_back(squeezed);
    }
    return r;
}

// The output without the register display, for a failure message.
std::string brief(const std::string& out) {
    std::istringstream in(out);
    std::string text;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\t Val: ") == std::string::npos) {
            text += line + "\n";
        }
    }
    return text;
}

std::string board_file(const std::string& name, const std::string& chips) {
    const std::string path =
        testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name + ".json";
    std::ofstream(path) << R"({"name": "link", "image": "torvel_linkio", "platform": 2,
        "node": 2, "processors": [{"index": 0, "model": "0x19", "aid": "0x05a"}],
        "memory": [{"base": "0x0", "size": "0x4000000"},
                   {"base": "0x4000000", "size": "0x10000000", "controller": 0}],
        "chips": [)" + chips + R"(, {"type": "iosram", "board": 6}]})";
    return path;
}

TEST(LinkRun, EveryPhaseTestsItsControllerOnEveryProcessor) {
    const run_outcome r = run(link_board);
    EXPECT_EQ(r.code, 0) << brief(r.out);
    const std::string test = "171 Basic Loopback Confidence Test";
    EXPECT_EQ(rows(r.out), (std::vector<std::string>{
                               "NUVARO 0 " + test + " cpu0 passed",
                               "NUVARO 0 " + test + " cpu2 passed",
                               "NUVARO 1 " + test + " cpu0 passed",
                               "NUVARO 1 " + test + " cpu2 passed",
                               "NUVARO 2 " + test + " cpu0 passed",
                               "NUVARO 2 " + test + " cpu2 passed",
                           }));
    EXPECT_THAT(r.out, HasSubstr("[sc] cpu2 test 171 \"Basic Loopback Confidence Test\": aid "
                                 "0x25a, testee 0x05d\n"
                                 "[cpu2] Subtest: Nuvaro Check Reset State for aid 0x5d\n"
                                 "[cpu2] NUVARO v4.0 found at agent-id 0x5d\n"
                                 "[cpu2] Skipping Reset NUVARO Check \n"));
    EXPECT_THAT(r.out, HasSubstr("[cpu0] NUVARO v3.1 found at agent-id 0x5e\n"
                                 "[cpu0] nuvaro_reset_status register reported a por\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("ERROR: ")));
}

TEST(LinkRun, APhaseWithoutItsControllerIsNotRun) {
    const run_outcome r =
        run(board_file("two", R"({"type": "nuvaro", "controller": 0, "aid": "0x5c"},
                                {"type": "nuvaro", "controller": 1, "aid": "0x5d",
                                 "revision": "3.0", "reset": "agent"})"));
    EXPECT_EQ(r.code, 0) << brief(r.out);
    const std::string test = "171 Basic Loopback Confidence Test";
    EXPECT_EQ(rows(r.out), (std::vector<std::string>{
                               "NUVARO 0 " + test + " cpu0 passed",
                               "NUVARO 1 " + test + " cpu0 passed",
                               "NUVARO 2 " + test + " cpu0 not run",
                           }));
    EXPECT_THAT(r.out, HasSubstr("the board has no link controller 2"));
    EXPECT_THAT(r.out, HasSubstr("[cpu0] NUVARO v3.0 found at agent-id 0x5d\n"
                                 "[cpu0] nuvaro_reset_status register reported node/agent rst\n"));
}

TEST(LinkRun, AFaultFailsItsSubtestOnItsController) {
    const run_outcome r = run(link_board, {"nuvaro-error=1:NUVARO_SA_ESR_0:0"}, "1");
    EXPECT_EQ(r.code, 1) << brief(r.out);
    EXPECT_EQ(rows(r.out), (std::vector<std::string>{
                               "NUVARO 1 171 Basic Loopback Confidence Test cpu0 FAILED 171.1 "
                               "Nuvaro Register Initialization",
                               "NUVARO 1 171 Basic Loopback Confidence Test cpu2 FAILED 171.1 "
                               "Nuvaro Register Initialization",
                           }));
    // The block's error register is in no list; its summary bit shows the error.
    EXPECT_THAT(r.out, HasSubstr("[cpu0] Setup NUVARO_HA_ESR_MASK with 0x00000000.00000c38\n"
                                 "[cpu0] \t\t Error has been logged in ESR: \n"
                                 "[cpu0] \t\t\t NUVARO_ERROR_SUMMARY Val 00000000.00000080\n"
                                 "[cpu0] Failed Nuvaro Register Initialization\n"));
}

// What a coverage run injects: the first and the last class of each link controller fault the
// board offers, on controller 0, fail the run of phase 0.
TEST(LinkRun, EveryOfferedFaultsClassesFailTheRun) {
    const sc::board_desc b = sc::load_board(link_board);
    unsigned faults = 0;
    for (const simport::fault_info& f : simport::list_faults(&b)) {
        if (f.name.rfind("nuvaro-", 0) != 0) {
            continue;
        }
        ++faults;
        std::vector<simport::fault_class> ctrl0;
        for (const simport::fault_class& c : f.classes) {
            if (c.argument.rfind("0:", 0) == 0) {
                ctrl0.push_back(c);
            }
        }
        ASSERT_FALSE(ctrl0.empty()) << f.name;
        for (const simport::fault_class* c : {&ctrl0.front(), &ctrl0.back()}) {
            SCOPED_TRACE(f.name + "=" + c->argument);
            const run_outcome r = run(link_board, {f.name + "=" + c->argument}, "0", "0");
            EXPECT_EQ(r.code, 1) << brief(r.out);
        }
    }
    EXPECT_EQ(faults, 9u);
}

TEST(LinkRun, ControllersOfTheBoardFile) {
    const sc::board_desc b = sc::load_board(link_board);
    EXPECT_EQ(sc::link_controllers(b),
              (std::map<unsigned, uint16_t>{{0, 0x5c}, {1, 0x5d}, {2, 0x5e}}));
}

}  // namespace
