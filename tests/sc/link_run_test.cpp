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
                const std::string& phase = "", const std::string& cpu = "",
                const std::string& level = "0x10") {
    cli::run_options o;
    o.board.board_file = board;
    o.board.inject = std::move(inject);
    o.phase = phase;
    o.cpu = cpu;
    o.level = level;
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

// The rows of a healthy run of phases `phases`, each test on cpu0 and cpu2.
std::vector<std::string> passed_rows(const std::vector<std::string>& phases) {
    const char* const tests[] = {"171 Basic Loopback Confidence Test",
                                 "174 Normal Cluster & Link Loopback",
                                 "177 Multi Slice Address Walk", "181 Restore NUVARO State"};
    std::vector<std::string> out;
    for (const std::string& p : phases) {
        for (const char* t : tests) {
            for (const char* cpu : {"cpu0", "cpu2"}) {
                out.push_back("NUVARO " + p + " " + t + " " + cpu + " passed");
            }
        }
    }
    return out;
}

TEST(LinkRun, EveryPhaseTestsItsControllerOnEveryProcessor) {
    const run_outcome r = run(link_board);
    EXPECT_EQ(r.code, 0) << brief(r.out);
    EXPECT_EQ(rows(r.out), passed_rows({"0", "1", "2"}));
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
    std::vector<std::string> want;
    for (const char* p : {"0", "1", "2"}) {
        for (const char* t :
             {"171 Basic Loopback Confidence Test", "174 Normal Cluster & Link Loopback",
              "177 Multi Slice Address Walk", "181 Restore NUVARO State"}) {
            want.push_back(std::string("NUVARO ") + p + " " + t + " cpu0 " +
                           (std::string(p) == "2" ? "not run" : "passed"));
        }
    }
    EXPECT_EQ(rows(r.out), want);
    EXPECT_THAT(r.out, HasSubstr("the board has no link controller 2"));
    EXPECT_THAT(r.out, HasSubstr("[cpu0] NUVARO v3.0 found at agent-id 0x5d\n"
                                 "[cpu0] nuvaro_reset_status register reported node/agent rst\n"));
}

TEST(LinkRun, AFaultFailsItsSubtestOnItsController) {
    const run_outcome r = run(link_board, {"nuvaro-error=1:NUVARO_SA_ESR_0:0"}, "1");
    EXPECT_EQ(r.code, 1) << brief(r.out);
    // With the set-up never run nothing loops back, so the data and slice walks fail too; the
    // restore sees the error the controller keeps logging, and the tear-down list, which has no
    // stop flag, ends at "Cluster Disable PIO", the subtest the SC names.
    EXPECT_EQ(rows(r.out), (std::vector<std::string>{
                               "NUVARO 1 171 Basic Loopback Confidence Test cpu0 FAILED 171.1 "
                               "Nuvaro Register Initialization",
                               "NUVARO 1 171 Basic Loopback Confidence Test cpu2 FAILED 171.1 "
                               "Nuvaro Register Initialization",
                               "NUVARO 1 174 Normal Cluster & Link Loopback cpu0 FAILED 174.5 "
                               "Cluster Data Walk 1's and 0's across 512 bits",
                               "NUVARO 1 174 Normal Cluster & Link Loopback cpu2 FAILED 174.5 "
                               "Cluster Data Walk 1's and 0's across 512 bits",
                               "NUVARO 1 177 Multi Slice Address Walk cpu0 FAILED 177.10 "
                               "Cluster LoopBack Address Bits 41 to 34",
                               "NUVARO 1 177 Multi Slice Address Walk cpu2 FAILED 177.10 "
                               "Cluster LoopBack Address Bits 41 to 34",
                               "NUVARO 1 181 Restore NUVARO State cpu0 FAILED 181.13 Cluster "
                               "Disable PIO",
                               "NUVARO 1 181 Restore NUVARO State cpu2 FAILED 181.13 Cluster "
                               "Disable PIO",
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
            // Level 0x40 runs the link test as well.
            const run_outcome r = run(link_board, {f.name + "=" + c->argument}, "0", "0", "0x40");
            EXPECT_EQ(r.code, 1) << brief(r.out);
        }
    }
    EXPECT_EQ(faults, 19u);
}

TEST(LinkRun, HealthyAtTheLinkTestsLevelWithEveryLinkReportedPassed) {
    const run_outcome r = run(link_board, {}, "", "", "0x40");
    EXPECT_EQ(r.code, 0) << brief(r.out);
    EXPECT_EQ(rows(r.out), passed_rows({"0", "1", "2"}));
    const bool looped = r.out.find(
                            "[cpu2] After 1 Attempt(s), Node=2 Slot=8 Port=0 NUVARO=0 "
                            "Link=2 is in LoopBack\n") != std::string::npos;
    EXPECT_TRUE(looped);
    EXPECT_EQ(r.out.find("Cannot update NUVARO link POST mailbox"), std::string::npos);
    // Off the large server the slice walk leaves out slice 8 (address bit 37) in both phases:
    // 0x40000002000 + 2^37 + 3 * 0x40; the counters then expect 7 addresses.
    const std::string skipped = "[cpu0] Skipping address = 00000420.000020c0\n";
    const size_t first = r.out.find(skipped);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(r.out.find(skipped, first + 1), std::string::npos);
    EXPECT_EQ(r.out.find("ERROR: "), std::string::npos);
}

// A fault of the loopback or the links fails the subtest that sees it first, with its message.
struct fault_case {
    const char* name;
    std::string inject;
    std::string level;
    std::string failing;  // the failing subtest of cpu0's first failed row
    std::vector<std::string> lines;
};

TEST(LinkRun, EachLoopbackAndLinkFaultFailsTheSubtestThatSeesIt) {
    const fault_case cases[] = {
        // 0x5aa55aa55aa55aa5 has bit 44 set: the first pair's complement comes back wrong.
        {"data bit stuck at 0",
         "nuvaro-lpbk-data-stuck-0=0:300",
         "0x10",
         "171.4 Basic Loopback Confidence Test",
         {"[cpu0] Cluster LoopBack Confidence\n[cpu0] \texpected 5aa55aa5.5aa55aa5\n"
          "[cpu0] \tobserved 5aa54aa5.5aa55aa5\n[cpu0] \txor      00001000.00000000\n"}},
        // Lines 8 and 9 carry their AND: 0x2100 and 0x2200 both land on 0x2000, and the second
        // address finds the first one's complement.
        {"address lines 8 and 9 shorted",
         "nuvaro-lpbk-addr-short=0:8:9",
         "0x10",
         "174.7 Cluster LoopBack Address Bits 12 to 6",
         {"[cpu0] Cluster LoopBack Addr 12 to 6\n[cpu0] \taddress  00000404.00002200\n"
          "[cpu0] \texpected 55555555.55555555\n[cpu0] \tobserved aaaaaaaa.aaaaaaaa\n"}},
        {"address lines 13 and 14 shorted",
         "nuvaro-lpbk-addr-short=0:13:14",
         "0x10",
         "174.8 Cluster LoopBack Address Bits 21 to 13",
         {"[cpu0] \taddress  00000404.00004000\n"}},
        // Four pair steps: 8 stores and 8 loads are 24 address packets.
        {"address counter stopped",
         "nuvaro-counter-stuck=0:addr",
         "0x10",
         "171.4 Basic Loopback Confidence Test",
         {"[cpu0] lpbk_counter == expected loopback data packets \n",
          "[cpu0] Mismatch in lpbk Counters\n[cpu0] \texpected  24 \n[cpu0] \tobserved  0 \n"}},
        {"look-ups not counted",
         "nuvaro-counter-stuck=0:cmmu",
         "0x10",
         "171.4 Basic Loopback Confidence Test",
         {"[cpu0] Mismatch in Misc Counters\n[cpu0] \texpected  16 \n[cpu0] \tobserved  0 \n"}},
        // SRAM word 0x10002 is word 0 of pair 0x8001: the message names 2k.
        {"SRAM bit stuck at 0",
         "nuvaro-sram-stuck-0=0:0x10002:3",
         "0x10",
         "171.2 Nuvaro Cluster Loopback Initialization",
         {"[cpu0] ERROR: (setup_cmmu_entry_0)\t rc == FAIL\n",
          "[cpu0] \tError Seting up CMMU_ENTRY_0[65538] at NUVARO(0x5c)\n",
          "[cpu0] Suspected Bad NUVARO ECACHE module\n"}},
        {"cluster error status bit stuck",
         "nuvaro-cesr-stuck=0:255:0",
         "0x10",
         "171.2 Nuvaro Cluster Loopback Initialization",
         {"[cpu0] Could not clear Cluster Error Status Register[255] \n"}},
        // The user status reads 0x0004 at pattern 0: the link is retried five times.
        {"user status stuck",
         "nuvaro-link-ustat-stuck=0:1:0x4",
         "0x40",
         "174.12 Cluster Link LoopBack",
         {"[cpu0] Mismatch in PATTERN               :0x00000000.00000001\n"
          "[cpu0] nuvaro_sw_link_control[1].usr_data_1:0x00000000.00000001\n"
          "[cpu0] nuvaro_sw_link_status[1].ustat_1    :0x00000000.00000004\n",
          "[cpu0] Attempt = 5 \n"}},
        // Not in loopback: the subtest passes and reports 0; the SC expected 1.
        {"link without its loopback connector",
         "nuvaro-link-no-connector=0:2",
         "0x40",
         "174.12 Cluster Link LoopBack",
         {"[cpu0] After 5 Attempt(s), Node=2 Slot=8 Port=0 NUVARO=0 Link=2 link was not in "
          "loopback\n",
          "cpu 0: link 2 of link controller 0x05c was reported 0 (absent or not in loopback), "
          "expected 1 (passed)"}},
        {"link that never trains",
         "nuvaro-link-untrained=0:0",
         "0x40",
         "174.12 Cluster Link LoopBack",
         {"[cpu0] (link not ready, STATE != ALLREADY) \n",
          "cpu 0: link 0 of link controller 0x05c was reported 0"}},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_outcome r = run(link_board, {c.inject}, "0", "0", c.level);
        EXPECT_EQ(r.code, 1) << brief(r.out);
        std::string first;
        for (const std::string& row : rows(r.out)) {
            const size_t at = row.find("cpu0 FAILED ");
            if (at != std::string::npos) {
                first = row.substr(at + 12);
                break;
            }
        }
        EXPECT_EQ(first, c.failing);
        for (const std::string& line : c.lines) {
            EXPECT_NE(r.out.find(line), std::string::npos);
        }
    }
}

TEST(LinkRun, ALinkThatTrainsOnItsThirdAttemptPasses) {
    const run_outcome r = run(link_board, {"nuvaro-link-untrained=0:1:3"}, "0", "0", "0x40");
    EXPECT_EQ(r.code, 0) << brief(r.out);
    EXPECT_NE(r.out.find("[cpu0] Attempt = 3 \n"), std::string::npos);
    EXPECT_EQ(r.out.find("[cpu0] Attempt = 4 \n"), std::string::npos);
    EXPECT_NE(r.out.find("After 3 Attempt(s), Node=2 Slot=8 Port=0 NUVARO=0 Link=1 is in "
                         "LoopBack\n"),
              std::string::npos);
}

TEST(LinkRun, AbsentLinksAreReportedUnpopulatedAndPassAsTheBoardFileSays) {
    const run_outcome r =
        run(board_file("absent", R"({"type": "nuvaro", "controller": 0, "aid": "0x5c",
                                    "links": "absent,loopback,absent"})"),
            {}, "0", "0", "0x40");
    EXPECT_EQ(r.code, 0) << brief(r.out);
    EXPECT_NE(r.out.find("[cpu0] Node=2 Board=8 Port=0 NUVARO=0 Link=0 Link unpopulated \n"),
              std::string::npos);
    EXPECT_NE(r.out.find("[cpu0] Node=2 Board=8 Port=0 NUVARO=0 Link=2 Link unpopulated \n"),
              std::string::npos);
}

// The restore writes back what the set-up saved, and only that: a set-up that failed at the
// cluster MMU saved the configuration and the slice map, nothing after them.
TEST(LinkRun, RestoreAfterAFailedSetUpWritesBackOnlyWhatWasSaved) {
    const run_outcome r = run(link_board, {"nuvaro-sram-stuck-1=0:0:0"}, "0", "0");
    EXPECT_EQ(r.code, 1) << brief(r.out);
    const std::vector<std::string> got = rows(r.out);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0],
              "NUVARO 0 171 Basic Loopback Confidence Test cpu0 FAILED 171.2 Nuvaro "
              "Cluster Loopback Initialization");
    EXPECT_EQ(got[3], "NUVARO 0 181 Restore NUVARO State cpu0 passed");
    std::istringstream in(r.out);
    std::vector<std::string> restored;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[cpu0] Restoring ", 0) == 0 &&
            line.find("NUVARO_NC2NID_ARRAY[") == std::string::npos) {
            restored.push_back(line);
        }
    }
    // The failed data walk restores them; the later restores find nothing saved.
    EXPECT_EQ(restored, (std::vector<std::string>{
                            "[cpu0] Restoring NUVARO_CONFIG  Val 0x00001c50.00000000",
                        }));
    EXPECT_NE(r.out.find("[cpu0] Restoring NUVARO_NC2NID_ARRAY[1] Val "
                         "0x00000000.00000000\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find("Restoring NUVARO_CA_CONFIG"), std::string::npos);
    EXPECT_EQ(r.out.find("Restoring NUVARO_SW_CONFIG"), std::string::npos);
}

// A cluster error status bit that will not clear ends cluster initialisation before it saved
// anything: no restore writes a register, and the tear-down passes.
TEST(LinkRun, RestoreAfterASetUpThatNeverRanWritesNothing) {
    const run_outcome r = run(link_board, {"nuvaro-cesr-stuck=0:255:0"}, "0", "0");
    EXPECT_EQ(r.code, 1) << brief(r.out);
    const std::vector<std::string> got = rows(r.out);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0],
              "NUVARO 0 171 Basic Loopback Confidence Test cpu0 FAILED 171.2 Nuvaro "
              "Cluster Loopback Initialization");
    EXPECT_EQ(got[3], "NUVARO 0 181 Restore NUVARO State cpu0 passed");
    EXPECT_NE(r.out.find("[cpu0] Subtest: Cluster Restore NUVARO ASIC Macro State"),
              std::string::npos);
    EXPECT_EQ(r.out.find("Restoring "), std::string::npos);
    EXPECT_EQ(r.out.find("Reseting "), std::string::npos);
}

// What cluster initialisation writes, worked out from the controller's agent id 0x1d (node 0,
// device 29) and the processor model (not the dual-core one: no CESR generation).
TEST(LinkRun, ClusterSetUpValuesOfAControllerAtDevice29) {
    const std::string file =
        board_file("dev29", R"({"type": "nuvaro", "controller": 0, "aid": "0x1d"})");
    const run_outcome r = run(file, {}, "0", "0");
    EXPECT_EQ(r.code, 0) << brief(r.out);
    const char* const lines[] = {
        "[cpu0] Setup NUVARO_NC2NID_ARRAY[0] with 0x00000000.00000000\n",
        "[cpu0] Setup NUVARO_NC2NID_ARRAY[1-254] with 0x00000000.000000e0\n",
        "[cpu0] Setup NUVARO_NC2NID_ARRAY[255] with 0x00000000.00000000\n",
        "[cpu0] Setup NUVARO_NC2NID_ARRAY[254] as sram slice with 0x00000000.00000010\n",
        // The SRAM slice 254, upper half, controller 1 of its pair.
        "[cpu0] cmmu_addr = 000007fb.00000000\n",
        "[cpu0] Setup CMMU_ENTRY_0 with 0x00000000.1c00000c\n",
        "[cpu0] Setup NUVARO_LOCAL_DEVICE_ID with 0x20000000.dfffffff\n",
        "[cpu0] Setup NUVARO_GENERATES_CESR_NUMBER with 0x00000000.00000000\n",
        "[cpu0] Setup NUVARO_FO_TNID_MAP with 0x00000000.00000000\n",
        "[cpu0] Setup NUVARO_SW_CONFIG with 0xffffff00.0000005c\n",
        "[cpu0] Setup NUVARO_LPBK_CTR_CTL with 0x00000000.02060201\n",
        "[cpu0] Cluster page address setup in CPU = 00000404.00000000 \n",
    };
    for (const char* line : lines) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
}

// An SRAM type the set-up does not know ends cluster initialisation after every register
// before it has been written; the restore after the failed data walk writes those back, and not
// NUVARO_SRAM_CONFIG, which was never changed.
TEST(LinkRun, AnUnknownSramTypeFailsInitialisationLast) {
    const run_outcome r =
        run(link_board, {"nuvaro-reset-value=0:NUVARO_SRAM_CONFIG:0x7c408"}, "0", "0");
    EXPECT_EQ(r.code, 1) << brief(r.out);
    EXPECT_EQ(rows(r.out).at(0),
              "NUVARO 0 171 Basic Loopback Confidence Test cpu0 FAILED 171.2 "
              "Nuvaro Cluster Loopback Initialization");
    const size_t sw = r.out.find("[cpu0] Setup NUVARO_SW_CONFIG with ");
    const size_t type =
        r.out.find("[cpu0] Invalid or unsupported type of NUVARO SRAM DIMM found at 0x5c \n");
    ASSERT_NE(sw, std::string::npos);
    ASSERT_NE(type, std::string::npos);
    EXPECT_LT(sw, type);
    EXPECT_NE(r.out.find("[cpu0] Restoring NUVARO_SW_CONFIG  Val 0xffffff00.0000001c\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find("Restoring NUVARO_SRAM_CONFIG"), std::string::npos);
}

}  // namespace
