// torvel-sc coverage: the plan of injections a board gives, the verdict of one run from its
// exit code and report, the runs themselves as processes, and the matrix.
#include "sc/cli/coverage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "sc/board.h"

namespace {

// The path is built from TORVEL_SOURCE_DIR, fixed when the test is compiled, so the board loads
// from whatever directory the test is started in.
const std::string exp_board = std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json";
const std::string pci_board = std::string(TORVEL_SOURCE_DIR) + "/boards/pci.json";

// Counts the planned runs under each fault name. A fault that was not planned has no key, so the
// tests read expected counts with at(), which throws if the fault is missing, and prove absence
// with count().
std::map<std::string, size_t> runs_per_fault(const std::vector<cli::injection>& plan) {
    std::map<std::string, size_t> n;
    for (const cli::injection& i : plan) {
        ++n[i.fault];
    }
    return n;
}

// Returns the first entry, in plan order, with exactly this fault and a parameter that begins with
// the given text, or nullptr. An empty text matches every parameter. The pointer leads into the
// caller's vector, so the plan must be a named object that outlives it and is not changed
// meanwhile. The start must be long enough to be unique: "bit 2" would also match "bit 23".
const cli::injection* find(const std::vector<cli::injection>& plan, const std::string& fault,
                           const std::string& parameter_start) {
    for (const cli::injection& i : plan) {
        // Searching backwards from position 0 can only match at index 0, which makes this a prefix
        // test.
        if (i.fault == fault && i.parameter.rfind(parameter_start, 0) == 0) {
            return &i;
        }
    }
    return nullptr;
}

// The expander board's processors sit at ports 8 and 9: they test the I/O-cage base, not the
// scratch register; nothing of its image tests the caches, the TLBs or a PCI controller.
TEST(CoveragePlan, ExpanderBoardInjectsWhatItsImageTests) {
    const std::vector<cli::injection> plan = cli::coverage_plan(sc::load_board(exp_board));
    const auto n = runs_per_fault(plan);
    // One run for each of the five bits 4:0 of the node number; the values themselves are checked
    // below.
    EXPECT_EQ(n.at("pellux-node"), 5u);
    EXPECT_EQ(n.at("pellux-cage-base-stuck-0"), 24u);
    EXPECT_EQ(n.at("pellux-cage-base-stuck-1"), 24u);
    EXPECT_EQ(n.at("pellux-cpu2sc-dropped"), 1u);
    EXPECT_EQ(n.at("pellux-missing"), 1u);
    for (const char* absent :
         {"pellux-scratch-stuck-0", "dcu-stuck-1", "dtlb-entry-stuck", "tavrik-stuck-0"}) {
        EXPECT_EQ(n.count(absent), 0u) << absent;
    }
    // Node 5 with one bit of bits 4:0 flipped.
    std::vector<std::string> nodes;
    for (const cli::injection& i : plan) {
        if (i.fault == "pellux-node") {
            nodes.push_back(i.argument);
            EXPECT_FALSE(i.sc_protocol);
        }
    }
    // 5 is 00101 in binary. Flipping bit 0 gives 0x4, bit 1 gives 0x7, bit 2 gives 0x1, bit 3
    // gives 0xd and bit 4 gives 0x15. The vectors are compared in order, so the plan has to go
    // from the lowest bit to the highest.
    EXPECT_EQ(nodes, (std::vector<std::string>{"0x4", "0x7", "0x1", "0xd", "0x15"}));
    const cli::injection* bit = find(plan, "pellux-cage-base-stuck-1", "bit 23");
    ASSERT_NE(bit, nullptr);
    EXPECT_EQ(bit->inject(), "pellux-cage-base-stuck-1=23");
    // A fault without an argument is injected by its bare name, with no "=" after it. The result
    // of find can be used unchecked here: n.at above would have thrown if the plan held no such
    // run, and the empty start matches any parameter.
    EXPECT_EQ(find(plan, "pellux-missing", "")->inject(), "pellux-missing");
}

// The SC's memory: each field at a bit the stuck value changes. CPU0DCB lies at 0x400 behind
// the directory; the SC writes 0xa2 into diag_cmd (bit 1 set, bit 0 clear), a passing test
// leaves test_rc 1, and the image's header starts "VRDX" (0x58: bit 0 clear, bit 3 set).
TEST(CoveragePlan, ScMemoryIsStuckWhereTheProtocolSeesIt) {
    const std::vector<cli::injection> plan = cli::coverage_plan(sc::load_board(exp_board));
    // Each argument is an address and a bit number. The address is the field's place in the block:
    // diag_cmd at 0x406 is offset 6 of CPU0DCB. A bit stuck at 0 must be one that is set in normal
    // use, and a bit stuck at 1 one that is clear. For test_rc, whose passing value is 1, stuck-0
    // takes bit 0 (1 becomes 0) and stuck-1 takes bit 1 (1 becomes 3). The image header's 0x58 is
    // the fourth character, hence address 0x3.
    const struct {
        const char* fault;
        const char* field;
        const char* argument;
    } cases[] = {
        {"sram-bit-stuck-0", "CPU0DCB diag_cmd", "0x7fff0900406:1"},
        {"sram-bit-stuck-1", "CPU0DCB diag_cmd", "0x7fff0900406:0"},
        {"sram-bit-stuck-0", "CPU0DCB test_rc", "0x7fff090040f:0"},
        {"sram-bit-stuck-1", "CPU0DCB test_rc", "0x7fff090040f:1"},
        {"sram-bit-stuck-0", "CPU0DCB diag_level", "0x7fff0900410:4"},
        {"sram-bit-stuck-1", "CPU0DCB cpu_status bit 1", "0x7fff0900405:1"},
        {"sram-bit-stuck-1", "CPU0DCB tcflags", "0x7fff0900417:0"},
        {"dram-bit-stuck-0", "image header", "0x3:3"},
        {"dram-bit-stuck-1", "image header", "0x3:0"},
    };
    for (const auto& c : cases) {
        // The rows share one test body, so the trace tells which fault and field a failed check
        // belongs to.
        SCOPED_TRACE(std::string(c.fault) + " " + c.field);
        const cli::injection* i = find(plan, c.fault, c.field);
        // ASSERT is needed because the pointer is used next. It leaves the whole test, so the rows
        // after a missing entry are not checked in that run.
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->argument, c.argument);
        // The flag separates faults in the SC's memory from chip faults, which the summary counts
        // apart.
        EXPECT_TRUE(i->sc_protocol);
        // The parameter starts with the field's name, which find matched, and must also carry the
        // address and bit, so that a row of the matrix shows where the fault was put.
        EXPECT_NE(i->parameter.find(c.argument), std::string::npos) << i->parameter;
    }
    // The flags are 0: a bit stuck at 0 there changes nothing and is not injected.
    EXPECT_EQ(find(plan, "sram-bit-stuck-0", "CPU0DCB tcflags"), nullptr);
    // The PCI board's image runs its controllers' tests: the command fields are used, and the
    // controllers' faults are planned beside the SC's memory.
    const std::vector<cli::injection> pci = cli::coverage_plan(sc::load_board(pci_board));
    EXPECT_NE(find(pci, "sram-bit-stuck-0", "CPU0DCB diag_cmd"), nullptr);
    EXPECT_NE(find(pci, "sram-bit-stuck-0", "CPU0DCB cpu_status"), nullptr);
    // The parameter is worded for the reader and the argument for the program: "ioc 1 leaf B" is
    // injected as "1:B".
    const cli::injection* stall = find(pci, "tavrik-dma-stall", "ioc 1 leaf B");
    ASSERT_NE(stall, nullptr);
    EXPECT_EQ(stall->inject(), "tavrik-dma-stall=1:B");
    EXPECT_FALSE(stall->sc_protocol);
}

// One way a run can end and the verdict expected for it. The end lists the exit code, the JSON
// report, the program's error message, the reason when there is no exit code (given as -1), and
// the console output. `by` stays empty unless the fault was detected; `line` is then the message
// that showed it, or the reason when the run broke.
struct judge_case {
    const char* name;
    cli::run_end end;
    cli::verdict_kind kind;
    std::string by;
    std::string line;
};

// The processor that passed comes first, so the verdict must come from the failed entry and not
// from the first one. Of the error lines, the two that name the test and the component are passed
// over, and the third becomes the verdict's line without its tab. In the raw string \t stays two
// characters, and it is the JSON parser that turns them into a tab.
const std::string scratch_failure = R"({"results": [
  {"cpu": 0, "test": 201, "result": "passed", "failing_subtest": null, "note": null, "errors": []},
  {"cpu": 1, "test": 201, "result": "failed", "failing_subtest": {"id": "201.1"}, "note": null,
   "errors": ["ERROR: TEST=PELLUX System Register Tests,SUBTEST=PELLUX Scratch Register Test ID=201.1",
              "Component under test: /N5/SB2/P1 Expander", "\tPELLUX scratch register error",
              "\texpected 00ff0000"]}],
 "problems": []})";
// With no error lines the note supplies the verdict's line, while the failing subtest still gives
// the name 201.2.
const std::string interrupt_missing = R"({"results": [
  {"cpu": 2, "test": 201, "result": "failed", "failing_subtest": {"id": "201.2"},
   "note": "cpu 2: the SC did not receive the CPU-to-SC interrupt", "errors": []}],
 "problems": []})";
// The message has blanks on both sides, and the expected line has neither.
const std::string trap_report = R"({"results": [
  {"cpu": 0, "test": 201, "result": "failed", "failing_subtest": {"id": "201.0"}, "note": null,
   "errors": ["ERROR: TEST=T,SUBTEST=S ID=201.0", "Component under test: /N5/SB2/P0 Expander",
              "    Unexpected event occurred ", " tl  tt"]}], "problems": []})";
// A result of "not run" counts as detected as well. No subtest is named, so the detection is
// credited to the SC. The same text also stands under problems, but the entry in results is what
// gives the processor's number.
const std::string timed_out = R"({"results": [
  {"cpu": 0, "test": 201, "result": "not run", "failing_subtest": null,
   "note": "cpu 0: no answer within 4 s", "errors": []}],
 "problems": ["cpu 0: no answer within 4 s"]})";
// The delimiter js is required: the note ends in a parenthesis followed by a quote, which would
// close a plain raw string in the middle of the report.
const std::string refused = R"js({"results": [
  {"cpu": 0, "test": 201, "result": "failed", "failing_subtest": null,
   "note": "cpu 0: the command 0xa2 was refused (acknowledgement 2)", "errors": []}],
 "problems": []})js";
// Neither a note nor error lines explain the failure of cpu0, so the line has to come from the
// console output below. Between the "aid" and "FAILED" lines of cpu0's step, the line of cpu1 is
// skipped and the DCB_RUN_TEST line is the last one from cpu0. Its "later" falls into cpu1's step
// and must not be taken.
const std::string silent = R"({"results": [
  {"cpu": 1, "test": 201, "result": "passed", "failing_subtest": null, "note": null, "errors": []},
  {"cpu": 0, "test": 201, "result": "failed", "failing_subtest": null, "note": null, "errors": []}],
 "problems": []})";
// What the run printed: the processor's last line inside its step, not one of another step's.
const std::string silent_out =
    "[cpu0] Expander post code running from memory\n"
    "[sc] cpu0 test 201 \"PELLUX System Register Tests\": aid 0x0a8\n"
    "[cpu1] a line of another processor\n"
    "[cpu0] DCB_RUN_TEST: test_rec 00000000.000060a1 names no test record of this image\n"
    "[sc] cpu0 test 201 \"PELLUX System Register Tests\": FAILED\n"
    "[sc] cpu1 test 201 \"PELLUX System Register Tests\": aid 0x0a9\n"
    "[cpu0] later\n";
// No processor has a result here, so the verdict names just "the SC", without a cpu.
const std::string ring_broken =
    R"({"results": [], "problems": ["cpu 0: console ring header is corrupt"]})";

class Judge : public testing::TestWithParam<judge_case> {};

TEST_P(Judge, NamesWhoDetectedTheFaultOrWhyNot) {
    const cli::verdict v = cli::judge(GetParam().end);
    EXPECT_EQ(v.kind, GetParam().kind);
    EXPECT_EQ(v.by, GetParam().by);
    EXPECT_EQ(v.line, GetParam().line);
}

// The exit code alone does not decide the verdict. Exit 0 means missed. Exit 1 means detected only
// if the report holds a failed or unfinished test or a problem; with an empty report, or one in
// which nothing failed, the run broke. Exit 2 and runs without an exit code broke too. The name of
// each row becomes part of the test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Coverage, Judge,
    testing::Values(
        judge_case{"failing_subtest",
                   {1, scratch_failure, "", "", ""},
                   cli::verdict_kind::detected,
                   "201.1 on cpu1",
                   "PELLUX scratch register error"},
        judge_case{"sc_check_of_a_subtest",
                   {1, interrupt_missing, "", "", ""},
                   cli::verdict_kind::detected,
                   "201.2 on cpu2",
                   "cpu 2: the SC did not receive the CPU-to-SC interrupt"},
        judge_case{"indented_report",
                   {1, trap_report, "", "", ""},
                   cli::verdict_kind::detected,
                   "201.0 on cpu0",
                   "Unexpected event occurred"},
        judge_case{"sc_time_out",
                   {1, timed_out, "", "", ""},
                   cli::verdict_kind::detected,
                   "the SC on cpu0",
                   "cpu 0: no answer within 4 s"},
        judge_case{"refused_command",
                   {1, refused, "", "", ""},
                   cli::verdict_kind::detected,
                   "the SC on cpu0",
                   "cpu 0: the command 0xa2 was refused (acknowledgement 2)"},
        judge_case{"no_report_but_the_console",
                   {1, silent, "", "", silent_out},
                   cli::verdict_kind::detected,
                   "the SC on cpu0",
                   "DCB_RUN_TEST: test_rec 00000000.000060a1 names no test record of this image"},
        judge_case{"problem_of_the_run",
                   {1, ring_broken, "", "", ""},
                   cli::verdict_kind::detected,
                   "the SC",
                   "cpu 0: console ring header is corrupt"},
        judge_case{"passed",
                   {0, R"({"results": [], "problems": []})", "", "", ""},
                   cli::verdict_kind::missed,
                   "",
                   ""},
        judge_case{"bad_input",
                   {2, "", "torvel-sc: phase array lies outside the image\n", "", ""},
                   cli::verdict_kind::broke,
                   "",
                   "exit 2: torvel-sc: phase array lies outside the image"},
        judge_case{"no_report",
                   {1, "", "", "", ""},
                   cli::verdict_kind::broke,
                   "",
                   "exit 1 without a report: no message"},
        judge_case{"nothing_failed",
                   {1, R"({"results": [], "problems": []})", "", "", ""},
                   cli::verdict_kind::broke,
                   "",
                   "exit 1 with nothing failed in the report"},
        judge_case{"signal",
                   {-1, "", "", "ended by signal 11", ""},
                   cli::verdict_kind::broke,
                   "",
                   "ended by signal 11"},
        judge_case{"time_limit",
                   {-1, "", "", "no end within 60 s", ""},
                   cli::verdict_kind::broke,
                   "",
                   "no end within 60 s"}),
    [](const testing::TestParamInfo<judge_case>& info) { return info.param.name; });

// Real runs in processes: a chip fault the scratch test finds and a fault the run cannot see (a
// bit stuck at the 0 the SC writes, in a byte nothing uses), with the matrix, its totals and the
// JSON report.
TEST(CoverageRuns, RunsEachInjectionAsAProcessAndShowsTheMatrix) {
    // The plan is written by hand to keep the test to two processes, one for each value of the
    // sc_protocol flag, so that both groups of the summary get a run.
    const std::vector<cli::injection> plan = {
        {"pellux-cage-base-stuck-1", "bit 3", "3", false, ""},
        {"sram-bit-stuck-0", "spare byte bit 0", "0x7fff093ff00:0", true, ""},
    };
    std::ostringstream progress;
    const std::vector<cli::verdict> v = cli::run_injections(TORVEL_SC_BINARY, exp_board, plan, 2,
                                                            std::chrono::seconds(2), progress);
    // The verdicts are read by index below, each at the position of its injection in the plan, so
    // a wrong count has to stop the test here.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].kind, cli::verdict_kind::detected);
    EXPECT_EQ(v[0].by, "201.1 on cpu0");
    // The fault is in the cage base, yet the message speaks of the scratch register: this board's
    // processors run the same subtest, 201.1, on the cage base instead.
    EXPECT_EQ(v[0].line, "PELLUX scratch register error");
    EXPECT_EQ(v[1].kind, cli::verdict_kind::missed);
    EXPECT_NE(progress.str().find("2 of 2 runs done"), std::string::npos) << progress.str();

    const sc::board_desc board = sc::load_board(exp_board);
    const std::string matrix = cli::coverage_matrix(board, plan, v);
    EXPECT_NE(matrix.find("coverage of board expander (torvel_exp), 2 runs:"), std::string::npos);
    // The match includes the blanks, since each column is as wide as its longest entry plus two.
    // The fault name has 24 characters, so "fault" is padded to 26; "spare byte bit 0" has 16, so
    // "parameter" is padded to 18. Changing a name in the plan above means changing this text too.
    EXPECT_NE(matrix.find("  fault                     parameter         verdict\n"
                          "  pellux-cage-base-stuck-1  bit 3             detected by 201.1 on "
                          "cpu0: PELLUX scratch register error\n"
                          "  sram-bit-stuck-0          spare byte bit 0  MISSED\n"),
              std::string::npos)
        << matrix;
    EXPECT_NE(matrix.find("chip faults: 1 runs, 1 detected, 0 missed, 0 broke\n"),
              std::string::npos);
    const cli::coverage_summary s = cli::summarize(plan, v);
    // Only the stuck memory bit has the sc_protocol flag set, so this group holds one run, and
    // that one was missed.
    EXPECT_EQ(s.protocol.runs, 1u);
    EXPECT_EQ(s.protocol.missed, 1u);

    std::ostringstream json;
    cli::write_coverage_json(json, exp_board, board, plan, v, 0);
    // These fragments are compared as text, so the blank after each colon is part of what is
    // checked.
    EXPECT_NE(json.str().find(R"("verdict": "detected")"), std::string::npos);
    EXPECT_NE(json.str().find(R"("by": "201.1 on cpu0")"), std::string::npos);
    EXPECT_NE(json.str().find(R"("sc_protocol": {)"), std::string::npos);
}

// A stand-in for torvel-sc that hangs or crashes: the runner ends the one at the limit and
// counts both as broken.
TEST(CoverageRuns, ARunPastTheLimitOrEndedBySignalBroke) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // scripts.
    const std::string dir = testing::TempDir() + "/coverage_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // Writes a shell script and returns its path, to be run in place of the real program. The
    // stream is a temporary that closes at the end of its statement, so the text is on file before
    // the script is started. A newly written file is not executable, which is why the permissions
    // are set afterwards.
    const auto script = [&](const char* name, const char* body) {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    // The scripts ignore their arguments, so any single injection will do.
    const std::vector<cli::injection> one = {{"pellux-missing", "-", "", false, ""}};
    std::ostringstream progress;
    const auto start = std::chrono::steady_clock::now();
    // exec replaces the shell with sleep, so the process that is ended at the limit is the sleeper
    // itself. Without it, a child could outlive the shell.
    const std::vector<cli::verdict> hung = cli::run_injections(
        script("hangs", "exec sleep 30"), exp_board, one, 1, std::chrono::seconds(1), progress);
    ASSERT_EQ(hung.size(), 1u);
    EXPECT_EQ(hung[0].kind, cli::verdict_kind::broke);
    EXPECT_EQ(hung[0].line, "no end within 1 s");
    // The script would sleep for 30 s and the limit is 1 s, so staying under 10 s proves that the
    // run was cut short and not waited for, with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // $$ is the shell's own process id, so the started process itself dies of SIGSEGV, signal 11.
    // The limit of 10 s is far longer than that takes, which keeps the signal and not the limit as
    // the reason.
    const std::vector<cli::verdict> crashed = cli::run_injections(
        script("crashes", "kill -SEGV $$"), exp_board, one, 1, std::chrono::seconds(10), progress);
    ASSERT_EQ(crashed.size(), 1u);
    EXPECT_EQ(crashed[0].kind, cli::verdict_kind::broke);
    EXPECT_EQ(crashed[0].line, "ended by signal 11");
    std::filesystem::remove_all(dir);
}

}  // namespace
