// torvel-sc run on the expander board, called as the command's function: what runs, what the
// table and the reports say, the SC's own check of the CPU-to-SC interrupt, and the exit codes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sc/board.h"
#include "sc/cli/commands.h"

namespace {

using testing::HasSubstr;
using testing::Not;

const std::string exp_board = std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json";
const std::string pci_board = std::string(TORVEL_SOURCE_DIR) + "/boards/pci.json";

struct run_outcome {
    int code = -1;
    std::string out;
};

cli::run_options options(std::vector<std::string> inject = {}) {
    cli::run_options o;
    o.board.board_file = exp_board;
    o.board.inject = std::move(inject);
    return o;
}

run_outcome run(const cli::run_options& o) {
    std::ostringstream out;
    run_outcome r;
    r.code = cli::run_board(o, out);
    r.out = out.str();
    return r;
}

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The rows of the results table: "test cpu result [failing subtest]", spaces squeezed.
std::vector<std::string> table_rows(const std::string& out) {
    const std::string phase = "  Expander tests  ";
    std::vector<std::string> rows;
    std::istringstream in(out.substr(out.find("results of board")));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(phase, 0) != 0) {
            continue;
        }
        std::istringstream words(line.substr(phase.size()));
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        const auto cpu = std::find_if(w.begin(), w.end(), [](const std::string& s) {
            return s.size() == 4 && s.rfind("cpu", 0) == 0;
        });
        std::string row = w[0];
        for (auto it = cpu; it != w.end(); ++it) {
            row += " " + *it;
        }
        rows.push_back(row);
    }
    return rows;
}

// The expander board with the tables of the expander image: test 201 on each processor.
TEST(RunCommand, HealthyExpanderBoardPassesOnEveryProcessor) {
    const auto r = run(options());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(table_rows(r.out), (std::vector<std::string>{"201 cpu0 passed", "201 cpu1 passed",
                                                           "201 cpu2 passed", "201 cpu3 passed"}));
    for (const char* cpu : {"[cpu0] ", "[cpu1] ", "[cpu2] ", "[cpu3] "}) {
        EXPECT_THAT(r.out, HasSubstr(std::string(cpu) + "Subtest: PELLUX CPU to SC "
                                                        "Interrupt Test"));
    }
    EXPECT_THAT(r.out, HasSubstr("[sc] cpu2 test 201 \"PELLUX System Register Tests\": aid 0x2a8"));
    EXPECT_THAT(r.out, HasSubstr("passed 4, failed 0, not run 0\n"));
    // A pipe gets no terminal controls.
    EXPECT_THAT(r.out, Not(HasSubstr("\033")));
}

struct fault_case {
    std::string name;
    std::vector<std::string> inject;
    std::string cpu;
    std::string row;         // the processor's row in the table
    std::string error_line;  // what the SC or the firmware said about it
};

class InjectedFault : public testing::TestWithParam<fault_case> {};

TEST_P(InjectedFault, FailsTheRunWithTheRightTestAndSubtest) {
    auto o = options(GetParam().inject);
    o.cpu = GetParam().cpu;
    const auto r = run(o);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(table_rows(r.out), std::vector<std::string>{GetParam().row}) << r.out;
    EXPECT_THAT(r.out, HasSubstr(GetParam().error_line)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InjectedFault,
    testing::Values(
        fault_case{"cage_base_bit_stuck_at_0",
                   {"pellux-cage-base-stuck-0=3"},
                   "0",
                   "201 cpu0 FAILED 201.1 PELLUX Scratch Register Test",
                   "ERROR: TEST=PELLUX System Register Tests,SUBTEST=PELLUX Scratch Register Test "
                   "ID=201.1"},
        fault_case{"wrong_node_number",
                   {"pellux-node=4"},
                   "1",
                   "201 cpu1 FAILED 201.0 PELLUX Node Number Test",
                   "ID=201.0"},
        // The firmware passes; only the SC can tell that the interrupt never came.
        fault_case{"interrupt_dropped",
                   {"pellux-cpu2sc-dropped"},
                   "3",
                   "201 cpu3 FAILED 201.2 PELLUX CPU to SC Interrupt Test",
                   "cpu 3: the SC did not receive the CPU-to-SC interrupt 0xad of \"PELLUX CPU to "
                   "SC Interrupt Test\" (received: none)"}),
    [](const testing::TestParamInfo<fault_case>& i) { return i.param.name; });

// With the processor's expander marked in use the subtest leaves the chip alone, and the SC
// expects no interrupt.
TEST(RunCommand, ExpanderInUseExpectsNoInterrupt) {
    auto o = options({"pellux-cpu2sc-dropped"});
    o.cpu = "0";
    o.expanders_in_use = "0x20";  // expander 5, the node of agent 0x0a8
    const auto r = run(o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("[cpu0] \tExpander 5 in use. Skipping CPU to SC interrupt test."));
}

// With the abort flag the list ends after its first subtest: the interrupt subtest never ran,
// so the SC expects no interrupt of it.
TEST(RunCommand, AbortFlagRunsTheFirstSubtestAndExpectsNoInterrupt) {
    auto o = options();
    o.cpu = "0";
    o.test_flags = "0x20";
    const auto r = run(o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(table_rows(r.out), std::vector<std::string>{"201 cpu0 passed"}) << r.out;
    EXPECT_THAT(r.out, HasSubstr("[cpu0] Subtest: PELLUX Node Number Test"));
    EXPECT_THAT(r.out, Not(HasSubstr("Subtest: PELLUX Scratch Register Test")));
    EXPECT_THAT(r.out, Not(HasSubstr("CPU-to-SC")));
}

// Faults of the shared SRAM that no test of the image would see, which the SC finds itself: a
// bit that does not keep what the SC laid out (the directory's count, the loop flag), a setting
// that reads back wrong, a status the firmware never posts, a console rdptr that no longer reads
// what the SC wrote. Each is reported and makes the run's exit code 1. Addresses: the directory at the
// SRAM's base (count at 0xc), processor 0's control block at 0x400 (cpu_status 0x05, diag_level
// 0x10, tcflags 0x14), its console record at 0x500 (rdptr 0x24).
TEST(RunCommand, SramFaultsNoTestSeesAreFoundByTheSc) {
    struct sram_case {
        const char* fault;
        const char* says;
    };
    for (const sram_case& c : {
             sram_case{"sram-bit-stuck-1=0x7fff090000f:0",
                       "the SRAM layout at 0x7fff0900000 reads back wrong: at 0x7fff090000f the "
                       "SC wrote 0x"},
             sram_case{"sram-bit-stuck-1=0x7fff0900417:0",
                       "the SRAM layout at 0x7fff0900000 reads back wrong: at 0x7fff0900417 the "
                       "SC wrote 0x00 and reads 0x01"},
             sram_case{"sram-bit-stuck-0=0x7fff0900410:4",
                       "cpu 0: control block field diag_level at 0x7fff0900410 reads 0x0 where "
                       "the SC wrote 0x10"},
             sram_case{"sram-bit-stuck-0=0x7fff0900405:1",
                       "cpu 0: cpu_status reads 0x0, which the firmware never posts"},
             sram_case{"sram-bit-stuck-0=0x7fff0900527:2", "cpu 0: console ring rdptr reads 0x"},
         }) {
        auto o = options({c.fault});
        o.cpu = "0";
        const auto r = run(o);
        EXPECT_EQ(r.code, 1) << c.fault << "\n" << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.says)) << c.fault;
    }
}

// A loop run: every subtest loops until the SC has seen the passes asked for, then the list
// goes on; the interrupt subtest's interrupts arrive and the run passes.
TEST(RunCommand, LoopsRunEverySubtestTheGivenPassesAndGoOn) {
    auto o = options();
    o.cpu = "1";
    o.loops = "3";
    const auto r = run(o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(table_rows(r.out), std::vector<std::string>{"201 cpu1 passed"});
    for (const std::string line :
         {"[cpu1] PASSED PELLUX Node Number\n", "[cpu1] PASSED PELLUX Scratch Register\n"}) {
        size_t count = 0;
        for (size_t pos = 0; (pos = r.out.find(line, pos)) != std::string::npos; ++pos) {
            ++count;
        }
        EXPECT_GE(count, 3u) << line;
    }
    EXPECT_THAT(r.out, HasSubstr("[cpu1] Subtest: PELLUX CPU to SC Interrupt Test"));
}

// The end-of-loop bit of the control block stuck at 0: the SC's request to end the loop does
// not take, and the passes that follow are no progress: the test ends at its allowance.
TEST(RunCommand, LoopThatWillNotEndRunsIntoTheAllowance) {
    auto o = options({"sram-bit-stuck-0=0x7fff0900417:1"});
    o.cpu = "0";
    o.loops = "2";
    const auto r = run(o);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(table_rows(r.out),
              std::vector<std::string>{"201 cpu0 FAILED 201.0 PELLUX Node Number Test"});
    EXPECT_THAT(r.out, HasSubstr("cpu 0: no answer within 120 s"));
}

// The loop flag without a count loops until the run's time limit, in board time: the step that
// runs then stops after its pass and nothing more runs.
TEST(RunCommand, TimeLimitStopsALoopRun) {
    auto o = options();
    o.test_flags = "1";
    o.time_limit = "5";
    const auto r = run(o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(table_rows(r.out),
              (std::vector<std::string>{"201 cpu0 passed", "201 cpu1 not run", "201 cpu2 not run",
                                        "201 cpu3 not run"}));
    EXPECT_THAT(r.out, HasSubstr("the run reached its time limit of 5 s during this test"));
    EXPECT_THAT(r.out, HasSubstr("not reached: the run reached its time limit of 5 s"));
    EXPECT_THAT(r.out, Not(HasSubstr("Subtest: PELLUX Scratch Register Test")));
}

// A stuck memory bit under the placed image: the SC reads the image back after placing it and
// reports the board's failure, naming the byte, instead of taking it for a bad image.
TEST(RunCommand, ImageThatReadsBackWrongIsABoardFailure) {
    auto o = options({"dram-bit-stuck-1=0x6000:0"});
    o.json = temp_path("readback.json");
    const auto r = run(o);
    EXPECT_EQ(r.code, 1) << r.out;
    const std::string failure =
        "the image torvel_exp placed at 0x0 reads back wrong: at 0x6000 the SC wrote 0x00 and "
        "reads 0x01 (1 byte(s) of ";
    EXPECT_THAT(r.out, HasSubstr("  " + failure));
    EXPECT_THAT(r.out, Not(HasSubstr("[sc] cpu0 test")));
    const auto j = nlohmann::json::parse(slurp(o.json));
    ASSERT_EQ(j["problems"].size(), 1u);
    EXPECT_EQ(j["problems"][0].get<std::string>().rfind(failure, 0), 0u);
    EXPECT_EQ(j["exit_code"], 1);
}

// Bytes of the board file that are not printable reach the terminal escaped.
TEST(RunCommand, BoardNameIsShownPrintable) {
    std::string text = slurp(exp_board);
    const std::string name = "\"name\": \"expander\"";
    ASSERT_NE(text.find(name), std::string::npos);
    text.replace(text.find(name), name.size(), "\"name\": \"exp\\u001b[2J\"");
    auto o = options();
    o.board.board_file = temp_path("escape.json");
    std::ofstream(o.board.board_file) << text;
    o.cpu = "0";
    const auto r = run(o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("results of board exp\\x1b[2J (torvel_exp)"));
    EXPECT_THAT(r.out, Not(HasSubstr("\033")));
}

struct selection_case {
    std::string name;
    std::string cpu;
    std::string test;
    std::string subtest;
    std::vector<std::string> rows;
    std::string absent;  // a console line that must not appear
};

class Selection : public testing::TestWithParam<selection_case> {};

TEST_P(Selection, RunsOnlyWhatIsSelected) {
    auto o = options();
    o.cpu = GetParam().cpu;
    o.test = GetParam().test;
    o.subtest = GetParam().subtest;
    const auto r = run(o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(table_rows(r.out), GetParam().rows) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr(GetParam().absent)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    testing::Values(
        selection_case{"one_processor", "2", "", "", {"201 cpu2 passed"}, "[cpu1] Subtest: "},
        selection_case{"one_test",
                       "",
                       "201",
                       "",
                       {"201 cpu0 passed", "201 cpu1 passed", "201 cpu2 passed", "201 cpu3 passed"},
                       "[sc] the selection holds no test record"},
        // run-subtest runs the function alone: no sequencer lines, no other subtest.
        selection_case{
            "one_subtest_by_run_subtest", "1", "", "201.1", {"201.1 cpu1 passed"}, "Subtest: "},
        selection_case{
            "interrupt_subtest_alone", "0", "201", "201.2", {"201.2 cpu0 passed"}, "Node Number"}),
    [](const testing::TestParamInfo<selection_case>& i) { return i.param.name; });

TEST(RunCommand, LevelBelowTheTestsRunsNothing) {
    auto o = options();
    o.level = "0x0f";
    o.cpu = "0";
    const auto r = run(o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(table_rows(r.out), std::vector<std::string>{"201 cpu0 not run"});
    EXPECT_THAT(r.out, HasSubstr("the phase's level 0x10 is above the diagnostic level 0xf"));
}

struct usage_case {
    std::string name;
    void (*apply)(cli::run_options&);
    std::string message;
};

class BadRunOption : public testing::TestWithParam<usage_case> {};

TEST_P(BadRunOption, IsRefusedWithOneLine) {
    auto o = options();
    GetParam().apply(o);
    std::ostringstream out;
    try {
        cli::run_board(o, out);
        FAIL() << "ran with a bad option";
    } catch (const cli::input_error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_EQ(out.str(), "") << "printed before refusing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRunOption,
    testing::Values(
        usage_case{"level_too_large", [](cli::run_options& o) { o.level = "0x100"; },
                   "--level: \"0x100\" is not a number from 0 to 0xff"},
        usage_case{"verbosity_not_a_number", [](cli::run_options& o) { o.verbosity = "loud"; },
                   "--verbosity: \"loud\" is not a number from 0 to 0xff"},
        usage_case{"error_level_negative", [](cli::run_options& o) { o.error_level = "-1"; },
                   "--error-level: \"-1\" is not a number from 0 to 0xff"},
        usage_case{"test_flags_too_wide", [](cli::run_options& o) { o.test_flags = "0x100000000"; },
                   "--test-flags: \"0x100000000\" is not a number from 0 to 0xffffffff"},
        usage_case{"cpu_out_of_range", [](cli::run_options& o) { o.cpu = "4"; },
                   "--cpu: \"4\" is not a number from 0 to 0x3"},
        usage_case{"cpu_the_board_lacks",
                   [](cli::run_options& o) {
                       o.board.board_file = pci_board;
                       o.cpu = "2";
                   },
                   "board pci has no processor 2"},
        usage_case{"phase_the_image_lacks", [](cli::run_options& o) { o.phase = "1"; },
                   "image torvel_exp has 1 phase(s); there is no phase 1"},
        usage_case{"unknown_test", [](cli::run_options& o) { o.test = "999"; },
                   "image torvel_exp has no test record with id 999"},
        usage_case{"prologue_has_nothing_to_run", [](cli::run_options& o) { o.test = "200"; },
                   "test 200 (ProPelluxR1) of image torvel_exp has no subtests to run"},
        usage_case{"subtest_without_number", [](cli::run_options& o) { o.subtest = "201"; },
                   "--subtest: \"201\" is not ID.N (a test id and a subtest number, as in 201.2)"},
        usage_case{"subtest_number_not_a_number", [](cli::run_options& o) { o.subtest = "201.x"; },
                   "--subtest: \"x\" is not a number from 0 to 0xff"},
        usage_case{"unknown_subtest", [](cli::run_options& o) { o.subtest = "201.7"; },
                   "test 201 of image torvel_exp has no subtest 7"},
        usage_case{"subtest_of_another_test",
                   [](cli::run_options& o) {
                       o.test = "201";
                       o.subtest = "202.0";
                   },
                   "--subtest 202.0 is not a subtest of --test 201"},
        usage_case{"no_loops", [](cli::run_options& o) { o.loops = "0"; },
                   "--loops: a loop runs at least one pass"},
        usage_case{"time_limit_not_a_number", [](cli::run_options& o) { o.time_limit = "1s"; },
                   "--time-limit: \"1s\" is not a number from 0 to 0x3b9aca00"},
        usage_case{"unwritable_report",
                   [](cli::run_options& o) { o.json = "/nonexistent-dir/report.json"; },
                   "--json: cannot write /nonexistent-dir/report.json"}),
    [](const testing::TestParamInfo<usage_case>& i) { return i.param.name; });

TEST(RunCommand, UnknownFaultAndBadBoardFileAreRefused) {
    EXPECT_THROW(run(options({"no-such-fault"})), cli::input_error);
    auto o = options();
    o.board.board_file = temp_path("no_such_board.json");
    EXPECT_THROW(run(o), sc::board_error);
}

// Through the program: the same refusals end with exit code 2 and one line on stderr.
TEST(RunCommand, ProgramExitsWithTwoForBadOptions) {
    const std::string err = temp_path("run_err");
    for (const std::string args : {"--level zz", "--subtest 201", "--cpu 9", "--test 999"}) {
        const std::string cmd = std::string(TORVEL_SC_BINARY) + " run --board " + exp_board + " " +
                                args + " >/dev/null 2>" + err + " </dev/null";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
        const std::string text = slurp(err);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << args << ": " << text;
        EXPECT_EQ(text.rfind("torvel-sc: ", 0), 0u) << text;
    }
}

// One failing run with both reports, shared by the report tests.
struct reported_run {
    run_outcome r;
    nlohmann::json json;
    std::string junit_path;
};

const reported_run& failing_run_with_reports() {
    static const reported_run run_once = [] {
        auto o = options({"pellux-cage-base-stuck-1=0", "pellux-cpu2sc-dropped"});
        o.json = temp_path("report.json");
        o.junit = temp_path("report.xml");
        reported_run rr;
        rr.r = run(o);
        rr.json = nlohmann::json::parse(slurp(o.json));
        rr.junit_path = o.junit;
        return rr;
    }();
    return run_once;
}

TEST(RunReports, JsonCarriesEveryResult) {
    const auto& rr = failing_run_with_reports();
    EXPECT_EQ(rr.r.code, 1);
    const auto& j = rr.json;
    EXPECT_EQ(j["board"]["name"], "expander");
    EXPECT_EQ(j["options"]["level"], 0x10);
    EXPECT_EQ(j["options"]["verbosity"], 0x10);
    EXPECT_EQ(j["options"]["error_level"], 0x40);
    EXPECT_EQ(j["options"]["inject"],
              nlohmann::json({"pellux-cage-base-stuck-1=0", "pellux-cpu2sc-dropped"}));
    EXPECT_EQ(j["exit_code"], 1);
    ASSERT_EQ(j["results"].size(), 4u);
    for (const auto& res : j["results"]) {
        EXPECT_EQ(res["test"], 201);
        EXPECT_EQ(res["phase_name"], "Expander tests");
        EXPECT_EQ(res["result"], "failed");
        EXPECT_EQ(res["failing_subtest"]["id"], "201.1");
        EXPECT_EQ(res["failing_subtest"]["name"], "PELLUX Scratch Register Test");
        ASSERT_FALSE(res["errors"].empty());
        EXPECT_EQ(res["errors"][0],
                  "ERROR: TEST=PELLUX System Register Tests,SUBTEST=PELLUX Scratch Register "
                  "Test ID=201.1");
        EXPECT_THAT(res["errors"].dump(), HasSubstr("PELLUX scratch register error"));
    }
    EXPECT_EQ(j["summary"],
              nlohmann::json(
                  {{"tests", 4}, {"passed", 0}, {"failed", 4}, {"not_run", 0}, {"problems", 0}}));
}

// A real JUnit consumer's parser reads the file, and its counts are the JSON's.
TEST(RunReports, JunitParsesAndAgreesWithTheJson) {
    const auto& rr = failing_run_with_reports();
    const std::string counts = temp_path("junit_counts");
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "cases = r.findall('testsuite/testcase')\n"
        "print(r.tag, r.get('tests'), r.get('failures'), r.get('skipped'), len(cases),\n"
        "      sum(1 for c in cases if c.find('failure') is not None),\n"
        "      sum(1 for c in cases if c.find('skipped') is not None),\n"
        "      len(r.findall('testsuite')))\n"
        "print(cases[0].find('failure').get('message'))\n";
    const std::string cmd =
        "python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\" " + rr.junit_path + " >" + counts;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(rr.junit_path);
    const auto& s = rr.json["summary"];
    const std::string want = "testsuites " + s["tests"].dump() + " " + s["failed"].dump() + " " +
                             s["not_run"].dump() + " " + s["tests"].dump() + " " +
                             s["failed"].dump() + " " + s["not_run"].dump() + " 4\n" +
                             rr.json["results"][0]["errors"][0].get<std::string>() + "\n";
    EXPECT_EQ(slurp(counts), want);
}

TEST(RunCommand, SameBoardAndFaultsGiveTheSameTextTwice) {
    auto o = options({"pellux-cpu2sc-dropped"});
    const auto first = run(o);
    const auto second = run(o);
    EXPECT_EQ(first.code, 1);
    EXPECT_EQ(first.out, second.out);
}

// On a terminal the status line names the subtest the control block shows (the expander test
// ends before the SC's first poll: the last one), and is gone before the table.
TEST(RunCommand, TerminalShowsTheCurrentSubtestInPlace) {
    auto o = options();
    o.cpu = "0";
    o.terminal = true;
    const auto r = run(o);
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("\r\033[Kcpu0 test 201 \"PELLUX System Register Tests\": 201.2 "
                                 "\"PELLUX CPU to SC Interrupt Test\""));
    // The last erase leaves the line to the processor's verdict; the table follows it.
    const std::string rest = r.out.substr(r.out.rfind("\033[K") + 3);
    EXPECT_EQ(rest.rfind("[sc] cpu0 test 201 \"PELLUX System Register Tests\": passed\n", 0), 0u)
        << rest;
}

}  // namespace
