// torvel-sc debug driven by scripts: what a session prints for each step, and the exit codes
// of bad scripts and bad options.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/sc/sc_process.h"

namespace {

using sc_process::outcome;
using sc_process::temp_file;

// Writes the script to a temporary file and runs a session on the expander board. The options
// follow the script argument, so a case can add its own, such as "--cpu 7".
outcome debug(const std::string& script, const std::string& options = "") {
    const std::string file = temp_file("debug_script", script);
    return sc_process::run(
        "debug --board " TORVEL_SOURCE_DIR "/boards/exp.json --script " + file + " " + options,
        "sc_debug");
}

// Matches whole lines only: "done" is not found in "done 1". The newline put before the text lets
// its first line match too; a last line without a newline at its end does not match.
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The first continue lets the entry command end with result 1. The peek then stops at the watched
// trap 0x32, and the second continue lets it fail with result 2.
TEST(DebugCli, ScriptStopsChangesAndGoesOn) {
    const auto r = debug(
        "enter\n"
        "state tl tt1\n"
        "set y 0x1234\n"
        "trap 0x32 1\n"
        "trap 0x84\n"
        "list\n"
        "continue\n"
        "cmd peek 0x7fff0a00000 8 0x15\n"
        "state y\n"
        "delete trap 0x32\n"
        "continue\n"
        "cmd noop\n");
    // A refused request, here trap 0x84, is printed in the session and does not change the exit
    // code.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line : {
             "(debug) enter",
             "tl         0x1",
             "tt1        0x10",
             "y = 0x1234",
             "(debug) trap 0x32 1",
             "done",
             "(debug) trap 0x84",
             "refused",
             "trap watches at tl 1: 0x32",
             "trap watches above tl 1: none",
             "breakpoints: none",
             "running: the command ended with result 1",
             "stopped: trap 0x32 at tl 1, pc 0x20, next pc 0x24",
             "y          0x1234",
             "running: the command ended with result 2",
         }) {
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    }
    // The firmware's notes on the memory calls that carry the requests are not shown.
    EXPECT_EQ(r.out.find("mem_call() returned!"), std::string::npos) << r.out;
}

// The second physical watch comes while the first is still set. The virtual one gives no mask and
// is listed with 0xff, all eight bytes.
TEST(DebugCli, WatchpointAndBreakpointForms) {
    const auto r = debug(
        "enter\n"
        "watch pa 0x200000 0x0f w\n"
        "watch pa 0x200000\n"
        "watch va 0x300000 r\n"
        "break download_relvin\n"
        "list\n"
        "delete watch pa\n"
        "delete watch pa\n"
        "delete break download_relvin\n"
        "continue\n");
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* line : {
             "physical watchpoint: 0x200000 mask 0x0f write",
             "virtual watchpoint: 0x300000 mask 0xff read",
             "refused",
             "running: the command ended with result 1",
         }) {
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    }
    // A plain search, since only the start of this line is fixed here.
    EXPECT_NE(r.out.find("breakpoint register: mask 0xffffffff"), std::string::npos) << r.out;
}

struct bad_script {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    std::string name;
    std::string script;
    std::string options;
    std::string err_contains;
};

class DebugCliBad : public testing::TestWithParam<bad_script> {};

TEST_P(DebugCliBad, ExitsWithTwoAndOneLine) {
    const auto r = debug(GetParam().script, GetParam().options);
    EXPECT_EQ(r.code, 2) << r.out;
    // Must come before the next check: for an empty string find gives npos and size() - 1 wraps to
    // the same value, so silence would pass as one line.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
    EXPECT_NE(r.err.find(GetParam().err_contains), std::string::npos) << r.err;
}

// Numeric cases sit just past the limit: 0x100 for a byte, 0x10000 for 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugCliBad,
    testing::Values(
        bad_script{"unknown_command", "enter\nfly away\n", "", "line 2: unknown command"},
        bad_script{"set_while_running", "set y 1\n", "", "line 1: the processor is not stopped"},
        bad_script{"no_such_field", "enter\nset nothing 1\n", "", "no field \"nothing\""},
        bad_script{"byte_field_too_large", "enter\nset pil 0x100\n", "", "line 2: pil"},
        bad_script{"watch_kind", "enter\nwatch xa 0x1000\n", "", "neither va nor pa"},
        bad_script{"trap_type_past_16_bits", "enter\ntrap 0x10000\n", "", "TYPE"},
        bad_script{"unknown_symbol", "enter\nbreak no_such_entry\n", "", "no_such_entry"},
        bad_script{"no_processor", "enter\n", "--cpu 7", "has no processor 7"}),
    [](const auto& info) { return info.param.name; });

// Runs the binary directly, because the helper always creates the script file it names.
TEST(DebugCli, MissingScriptFile) {
    const std::string cmd = std::string(TORVEL_SC_BINARY) +
                            " debug --board " TORVEL_SOURCE_DIR
                            "/boards/exp.json --script /nonexistent/script >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    // The exit code is valid only after a normal exit; otherwise -1 makes the comparison fail.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
}

}  // namespace
