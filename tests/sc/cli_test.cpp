// torvel-sc's exit codes for bad usage and unusable input: 2, with one line on stderr.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/sc/sc_process.h"

namespace {

using sc_process::slurp;
using sc_process::temp_file;

using sc_process::outcome;

// The whole argument list travels as one string, and the rows below write '' for an empty
// argument, so the string has to be split the way a shell splits it. Paths are pasted in without
// quotes, so no path used here may hold a space.
outcome run_sc(const std::string& args) { return sc_process::run(args, "sc_cli"); }

// One call that must be refused. `name` becomes the last part of the gtest name through the lambda
// at the end of the list, so it may hold just letters, digits and underscores and must be unique.
// `err_contains` is a piece of the expected line, not the whole of it.
struct usage_case {
    std::string name;
    std::string args;
    std::string err_contains;
};

class BadUsage : public testing::TestWithParam<usage_case> {};

// Every row must leave standard output empty, so a script that reads the tool's output never takes
// an error for a result.
TEST_P(BadUsage, ExitsWithTwoAndOneLine) {
    const auto r = run_sc(GetParam().args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    // This must stop the test, since the next check would pass on an empty text: find returns
    // npos, and size() - 1 wraps round to the same value.
    ASSERT_FALSE(r.err.empty());
    // The first line break must also be the last character. "abc\n" gives 3 and 4 - 1, which
    // match; "a\nb\n" gives 1 and 4 - 1, which do not. A text without a final line break fails
    // too.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
    EXPECT_NE(r.err.find(GetParam().err_contains), std::string::npos) << r.err;
}

// An object cut off after its first key. These constants are set up before main runs, in the order
// they stand here, so one that is built from another must stay below it, as no_memory stays below
// cpu_only.
const std::string bad_json = temp_file("cli_bad.json", "{\"name\": ");
// 256 bytes, which is too few to reach the test-table pointer. Together with zero_image, which is
// long enough but has no header, it covers the two ways a file can fail to be an image.
const std::string short_image = temp_file("cli_short.bin", std::string(0x100, '\0'));
// Nothing may ever create this path. It serves as a missing input, as the output of an `image`
// call that must fail before it writes, and as the missing parent directory of a report. If a call
// did create it, the rows that expect "no such file" would break.
const std::string no_file = testing::TempDir() + "/cli_no_such_file";
// The board for most rows. Its processors are numbered 0 to 3, which is why the rows for a missing
// processor ask for 4.
const std::string exp_board = std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json";
const std::string caged_board = std::string(TORVEL_SOURCE_DIR) + "/boards/cagedpci.json";
// Past the test-table pointer, and all zeros: no image at all.
const std::string zero_image = temp_file("cli_zeros.bin", std::string(0x8000, '\0'));
// The inside of a board description without its outer braces, so that each file below can add its
// own memory list, or none, before closing the object.
const std::string cpu_only = R"("name": "b", "image": "torvel_exp", "platform": 2, "node": 5,
    "processors": [{"index": 0, "model": "0x19", "aid": "0xa8"}])";
const std::string no_memory = temp_file("cli_no_memory.json", "{" + cpu_only + "}");
// One range of 1 MB that starts at 1 MB, so it covers 0x100000 to 0x1fffff. The board has memory,
// but none at address 0, and must be refused with the same message as a board with no memory at
// all.
const std::string memory_above_0 =
    temp_file("cli_memory_above_0.json",
              "{" + cpu_only + R"(, "memory": [{"base": "0x100000", "size": "0x100000"}]})");

// The limits are probed just past their ends: 0x10000000000000000 is 2^64, one more than 64 bits
// hold; size 16 is one more than 0xf; space 0x100 is one more than 0xff. /dev/zero fails because
// it is a device, while /proc/self/mem looks like a regular file and fails only when it is read.
// Rows that expect just "torvel-sc: " leave the wording of the message open. A new row needs a
// call that fails with exit code 2, since the test checks that for all of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadUsage,
    testing::Values(
        usage_case{"no_command", "", "torvel-sc: "},
        usage_case{"unknown_command", "frobnicate", "unknown command 'frobnicate'"},
        usage_case{"tables_without_image", "tables", "torvel-sc: "},
        usage_case{"tables_of_a_missing_file", "tables " + no_file,
                   "neither a host image name nor a file"},
        usage_case{"tables_of_a_short_image", "tables " + short_image,
                   "ends before its test-table pointer"},
        usage_case{"image_without_output", "image torvel_exp", "torvel-sc: "},
        usage_case{"image_of_an_unknown_name", "image torvel_x -o " + no_file,
                   "torvel_x: no such host image"},
        usage_case{"faults_of_a_bad_board", "faults --board " + bad_json,
                   bad_json + ": not valid JSON"},
        usage_case{"run_of_a_missing_board", "run --board " + no_file, no_file + ": no such file"},
        usage_case{"run_of_a_bad_board", "run --board " + bad_json, "not valid JSON"},
        usage_case{"run_with_a_bad_seed", "run --seed many", "torvel-sc: "},
        usage_case{"run_with_a_negative_seed", "run --seed -1", "--seed: \"-1\" is not a number"},
        usage_case{"run_with_a_seed_past_64_bits", "run --seed 99999999999999999999999",
                   "--seed: \"99999999999999999999999\" is not a number"},
        usage_case{"run_with_an_empty_seed", "run --seed ''", "--seed: an empty value"},
        usage_case{"run_with_an_empty_cpu", "run --cpu ''", "--cpu: an empty value"},
        usage_case{"run_with_an_empty_subtest", "run --subtest ''", "--subtest: an empty value"},
        usage_case{"run_with_an_empty_report", "run --json ''", "--json: an empty value"},
        usage_case{"cmd_with_a_negative_seed", "cmd --board " + exp_board + " --seed -1 noop",
                   "--seed: \"-1\" is not a number"},
        usage_case{"run_of_a_board_without_memory", "run --board " + no_memory,
                   "board b: no memory range holds the image torvel_exp"},
        usage_case{"cmd_of_a_board_without_memory_at_0", "cmd --board " + memory_above_0 + " noop",
                   "board b: no memory range holds the image torvel_exp"},
        usage_case{"run_of_a_directory", "run --board " + testing::TempDir(),
                   "is a directory, not a board description"},
        usage_case{"run_of_a_device", "run --board /dev/zero", "/dev/zero: not a regular file"},
        usage_case{"run_of_an_unreadable_file", "run --board /proc/self/mem",
                   "/proc/self/mem: cannot read the file"},
        usage_case{"tables_of_zeros", "tables " + zero_image, "not an image (no \"VRDX\" header"},

        usage_case{"run_with_an_extra_argument", "run extra", "torvel-sc: "},
        usage_case{"cmd_without_a_board", "cmd noop", "--board"},
        usage_case{"cmd_without_a_command", "cmd --board " + exp_board, "COMMAND"},
        usage_case{"cmd_unknown", "cmd --board " + exp_board + " frob", "unknown command \"frob\""},
        usage_case{"cmd_peek_short", "cmd --board " + exp_board + " peek 0 8",
                   "usage: peek ADDR SIZE ASI"},
        usage_case{"cmd_noop_with_a_number", "cmd --board " + exp_board + " noop 1", "usage: noop"},
        usage_case{"cmd_bad_number", "cmd --board " + exp_board + " jump 0x12g",
                   "\"0x12g\" is not a number"},
        usage_case{"cmd_number_too_large", "cmd --board " + exp_board + " jump 0x10000000000000000",
                   "is not a number"},
        usage_case{"cmd_size_too_large", "cmd --board " + exp_board + " peek 0 16 0x15",
                   "\"16\" is not a number from 0 to 0xf"},
        usage_case{"cmd_space_too_large", "cmd --board " + exp_board + " poke 0 8 0x100 0",
                   "\"0x100\" is not a number from 0 to 0xff"},
        usage_case{"cmd_raw_code_zero", "cmd --board " + exp_board + " raw 0",
                   "code 0 is no command"},
        usage_case{"cmd_raw_too_many", "cmd --board " + exp_board + " raw 0xa1 1 2 3 4 5 6 7",
                   "usage: raw CODE"},
        usage_case{"cmd_missing_processor", "cmd --board " + exp_board + " --cpu 4 noop",
                   "has no processor 4"},
        usage_case{"cmd_missing_board", "cmd --board " + no_file + " noop",
                   no_file + ": no such file"},
        usage_case{"xcall_without_a_task", "xcall --board " + exp_board + " --to 0", "TASK"},
        usage_case{"xcall_without_a_slave", "xcall --board " + exp_board + " echo", "--to"},
        usage_case{"xcall_unknown_task", "xcall --board " + exp_board + " --to 0 frob",
                   "unknown task \"frob\""},
        usage_case{"xcall_no_cross_call_code", "xcall --board " + exp_board + " --to 0 0x7ffff",
                   "task 0x7ffff is no cross-call task"},
        usage_case{"xcall_code_too_wide", "xcall --board " + exp_board + " --to 0 0x100000",
                   "xcall: task"},
        usage_case{"xcall_eight_data_words",
                   "xcall --board " + exp_board + " --to 0 echo 1 2 3 4 5 6 7 8",
                   "at most 7 data words"},
        usage_case{"xcall_bad_data_word", "xcall --board " + exp_board + " --to 0 echo 0x1g",
                   "xcall: data word"},
        usage_case{"xcall_missing_processor", "xcall --board " + exp_board + " --to 4 status",
                   "has no processor 4"},
        // The scripted master is a part of the simulated board: no other target.
        usage_case{"xcall_on_another_target",
                   "xcall --board " + exp_board + " --to 0 --target qemu status", "--target"},
        usage_case{"xcall_bad_fault_argument",
                   "xcall --board " + exp_board + " --to 0 --inject xcall-no-ack=7 status",
                   "xcall-no-ack"},
        usage_case{"coverage_without_a_board", "coverage", "--board"},
        usage_case{"coverage_of_a_missing_board", "coverage --board " + no_file,
                   no_file + ": no such file"},
        usage_case{"coverage_with_no_jobs", "coverage --board " + exp_board + " --jobs 0",
                   "--jobs: must be at least 1"},
        usage_case{"coverage_with_empty_jobs", "coverage --board " + exp_board + " --jobs ''",
                   "--jobs: \"\" is not a number"},
        usage_case{"coverage_with_no_time", "coverage --board " + exp_board + " --run-limit 0",
                   "--run-limit: must be at least 1"},
        usage_case{"coverage_report_unwritable",
                   "coverage --board " + exp_board + " --json " + no_file + "/report.json",
                   "--json: cannot write"}),
    [](const testing::TestParamInfo<usage_case>& i) { return i.param.name; });

// Unlike usage_case, `out` is the complete standard output, compared byte for byte, so any new
// line the command prints must be added to the row.
struct cmd_case {
    std::string name;
    std::string args;
    int code;
    std::string out;
};

class SingleCommand : public testing::TestWithParam<cmd_case> {};

// What one command prints: acknowledgement, result, tp3 for a peek, then the processor's
// console lines; exit 0 only for an accepted command with result 1.
TEST_P(SingleCommand, PrintsTheAnswerAndTheConsole) {
    // The row's text comes after the board option, so it may begin with options of its own, such
    // as `--cpu 3`, before the command word. Without `--cpu` the command goes to processor 0, as
    // the "[cpu0]" line in the jump test below shows.
    const auto r = run_sc("cmd --board " + exp_board + " " + GetParam().args);
    EXPECT_EQ(r.code, GetParam().code) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    // Standard error stays empty even when the exit code is 1: a command that was refused or
    // failed is an answer from the board and belongs on standard output.
    EXPECT_EQ(r.err, "");
}

// The three rows with exit code 1 differ in their cause: ack=2 is a refused command, test_rc=2 is
// an accepted command that failed, and test_rc=0 is an accepted command with no result. The peek
// value reads as text byte by byte from the top: 54 4f 43 53 52 41 4d 00 is "TOCSRAM" and a zero
// byte, so the row also checks the byte order.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleCommand,
    testing::Values(
        cmd_case{"noop", "noop", 0, "ack=1\ntest_rc=1\n"},
        cmd_case{"refused", "raw 0xb7", 1, "ack=2\ntest_rc=0\n"},
        cmd_case{"accepted_and_failed", "--cpu 3 raw 0xa7", 1, "ack=1\ntest_rc=2\n"},
        // The first doubleword of the SRAM: the tag directory's "TOCSRAM".
        cmd_case{"peek", "--cpu 1 peek 0x7fff0900000 8 0x15", 0,
                 "ack=1\ntest_rc=1\ntp3=0x544f435352414d00\n"},
        cmd_case{"poke", "poke 0x7fff0930000 4 0x15 0xfeedf00d", 0, "ack=1\ntest_rc=1\n"},
        // Eight bytes of the SRAM's directory into processor 2's share of chip 0's bank.
        cmd_case{"dload", "--cpu 2 dload 0x7fff0900000 0xffffffffffffffff 0 8", 0,
                 "ack=1\ntest_rc=1\n"},
        cmd_case{"subtest_without_function", "raw 0xa9", 1, "ack=1\ntest_rc=0\n"}),
    [](const testing::TestParamInfo<cmd_case>& i) { return i.param.name; });

struct xcall_case {
    std::string name;
    std::string args;
    int code;
    std::string out;
    // Rows that leave this out run on the expander board. It must stay the last field, because the
    // rows fill the fields by position and only the halvex rows give a fifth value.
    std::string board = exp_board;
};

class CrossCall : public testing::TestWithParam<xcall_case> {};

// The acknowledgement, the reply data and, for a loop task, the result; exit 1 for what the
// board does wrong.
TEST_P(CrossCall, PrintsTheAcknowledgementAndTheResult) {
    // Each row starts a new process and so a newly booted board; a fault injected by one row
    // cannot reach the next.
    const auto r = run_sc("xcall --board " + GetParam().board + " " + GetParam().args);
    EXPECT_EQ(r.code, GetParam().code) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, "");
}

// Six words, because a reply has seven and the rows that use this spell out the first one
// themselves. Rows with more than one nonzero word write out all seven.
const std::string zero_data =
    "0x0000000000000000 0x0000000000000000 0x0000000000000000 0x0000000000000000 "
    "0x0000000000000000 0x0000000000000000";

// The acknowledgement is the task code with one more bit: 0x80001 comes back as 0x180001 when the
// task is known, and 0x80002 as 0x280002 when it is not. `--no-ack` sets 0x400000 in the task
// itself, giving 0x480000. Echo returns each word inverted, so 0x0f becomes 0xfffffffffffffff0 and
// the five words not given come back as all ones. The end of a clear is exclusive: on the caged
// board 0x10000000 is the first address past its 256 MB, so a clear may end there but not start
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrossCall,
    testing::Values(
        xcall_case{"echo", "--to 1 echo 0x0f 0xf0", 0,
                   "task 0x80000 to cpu 1 (aid 0x0a9) from the master at 0x3ff\n"
                   "ack=0x180000 from aid 0x0a9\n"
                   "data=0xfffffffffffffff0 0xffffffffffffff0f 0xffffffffffffffff "
                   "0xffffffffffffffff 0xffffffffffffffff 0xffffffffffffffff "
                   "0xffffffffffffffff\n"},
        xcall_case{"status", "--to 3 status", 0,
                   "task 0x80001 to cpu 3 (aid 0x2a9) from the master at 0x3ff\n"
                   "ack=0x180001 from aid 0x2a9\n"
                   "data=0x0000000000000001 " +
                       zero_data + "\n"},
        xcall_case{"unknown_immediate_task", "--to 0 0x80002", 1,
                   "task 0x80002 to cpu 0 (aid 0x0a8) from the master at 0x3ff\n"
                   "ack=0x280002 from aid 0x0a8\n"
                   "data=0x0000000000000000 " +
                       zero_data +
                       "\n"
                       "cpu 0 has no task 0x80002\n"},
        xcall_case{"no_acknowledgement_asked", "--to 0 --no-ack echo", 0,
                   "task 0x480000 to cpu 0 (aid 0x0a8) from the master at 0x3ff\n"
                   "no acknowledgement asked\n"},
        xcall_case{"never_acknowledged", "--to 1 --inject xcall-no-ack=1 status", 1,
                   "task 0x80001 to cpu 1 (aid 0x0a9) from the master at 0x3ff\n"
                   "cpu 1 (aid 0x0a9) did not acknowledge task 0x80001 within 4 s\n"},
        xcall_case{"from_another_agent", "--to 1 --inject xcall-wrong-sender=1:0x0a8 status", 1,
                   "task 0x80001 to cpu 1 (aid 0x0a9) from the master at 0x3ff\n"
                   "ack=0x180001 from aid 0x0a8\n"
                   "data=0x0000000000000001 " +
                       zero_data +
                       "\n"
                       "the acknowledgement came from aid 0x0a8, not from 0x0a9\n"},
        xcall_case{"for_another_task", "--to 1 --inject xcall-wrong-task=1:1 status", 1,
                   "task 0x80001 to cpu 1 (aid 0x0a9) from the master at 0x3ff\n"
                   "ack=0x180003 from aid 0x0a9\n"
                   "data=0x0000000000000001 " +
                       zero_data +
                       "\n"
                       "wrong task acknowledged: expected 0x180001, observed 0x180003\n"},
        // A loop task: the result query after it.
        xcall_case{"clear_memory", "--to 1 clear-memory 0x8000000 0x8001000", 0,
                   "task 0x80101 to cpu 1 (aid 0x0a9) from the master at 0x3ff\n"
                   "ack=0x180101 from aid 0x0a9\n"
                   "data=0x0000000008000000 0x0000000008001000 0x0000000000000000 "
                   "0x0000000000000000 0x0000000000000000 0x0000000000000000 "
                   "0x0000000000000000\n"
                   "result=1\n"
                   "[cpu1] IoSram Add : 00000770.00900000\n"},
        xcall_case{"clear_memory_past_the_last_bank", "--to 1 clear-memory 0x23fff000 0x24001000",
                   1,
                   "task 0x80101 to cpu 1 (aid 0x0a9) from the master at 0x3ff\n"
                   "ack=0x180101 from aid 0x0a9\n"
                   "data=0x0000000023fff000 0x0000000024001000 0x0000000000000000 "
                   "0x0000000000000000 0x0000000000000000 0x0000000000000000 "
                   "0x0000000000000000\n"
                   "result=2 last fault status=0x0\n"
                   "[cpu1] IoSram Add : 00000770.00900000\n"
                   "[cpu1] WARNING: Asynchronous Event.\n"
                   "[cpu1] Component under test: /N5/SB2/P1 CPU\n"
                   "[cpu1] \tClear range 00000000.23fff000 .. 00000000.24001000 is not all "
                   "memory\n"},
        // The caged board (halvex platform) has 256 MB at 0, far below the platform's end: a
        // clear up to the end of that memory passes, one past it is refused, and the processor
        // serves the result query after it.
        xcall_case{"halvex_clear_memory_to_the_end_of_the_memory",
                   "--to 1 clear-memory 0xfff0000 0x10000000", 0,
                   "task 0x80101 to cpu 1 (aid 0x089) from the master at 0x3ff\n"
                   "ack=0x180101 from aid 0x089\n"
                   "data=0x000000000fff0000 0x0000000010000000 0x0000000000000000 "
                   "0x0000000000000000 0x0000000000000000 0x0000000000000000 "
                   "0x0000000000000000\n"
                   "result=1\n",
                   caged_board},
        xcall_case{"halvex_clear_memory_past_the_memory",
                   "--to 1 clear-memory 0x10000000 0x10001000", 1,
                   "task 0x80101 to cpu 1 (aid 0x089) from the master at 0x3ff\n"
                   "ack=0x180101 from aid 0x089\n"
                   "data=0x0000000010000000 0x0000000010001000 0x0000000000000000 "
                   "0x0000000000000000 0x0000000000000000 0x0000000000000000 "
                   "0x0000000000000000\n"
                   "result=2 last fault status=0x0\n"
                   "[cpu1] WARNING: Asynchronous Event.\n"
                   "[cpu1] Component under test: /IO4/P1: CPU\n"
                   "[cpu1] \tClear range 00000000.10000000 .. 00000000.10001000 is not all "
                   "memory\n",
                   caged_board},
        // An immediate task that failed: the result query after it, with the time-out bit
        // (44) of the fault status.
        xcall_case{"read_memory_where_nothing_answers", "--to 1 read-memory 0x40000000", 1,
                   "task 0x80007 to cpu 1 (aid 0x0a9) from the master at 0x3ff\n"
                   "ack=0x180007 from aid 0x0a9\n"
                   "data=0x0000000040000000 " +
                       zero_data +
                       "\n"
                       "result=2 last fault status=0x100000000000\n"
                       "[cpu1] WARNING: Asynchronous Event.\n"
                       "[cpu1] Component under test: /N5/SB2/P1 CPU\n"
                       "[cpu1] \tSlave 1 got trap 32 at physical address 00000000.40000000\n"},
        xcall_case{"read_memory", "--to 1 read-memory 0x8000000", 0,
                   "task 0x80007 to cpu 1 (aid 0x0a9) from the master at 0x3ff\n"
                   "ack=0x180007 from aid 0x0a9\n"
                   "data=0x0000000000000000 " +
                       zero_data +
                       "\n"
                       "result=1\n"}),
    [](const testing::TestParamInfo<xcall_case>& i) { return i.param.name; });

// A jump to an address where no code starts traps: the command ends with 2 and says so.
TEST(SingleCommandJump, ToAnAddressWithoutCodeEndsWithTwo) {
    // The "two" in the test's name is test_rc. The exit code is 1, because the tool itself worked
    // and the command failed; 2 is kept for bad usage and unusable input.
    const auto r = run_sc("cmd --board " + exp_board + " jump 0x100");
    EXPECT_EQ(r.code, 1) << r.err;
    // rfind with position 0 can match only at the very start, so this asks that the output begins
    // with the two answer lines. What the trap prints after them is left open.
    EXPECT_EQ(r.out.rfind("ack=1\ntest_rc=2\n", 0), 0u) << r.out;
    // The line break at the front of the searched text makes sure the message starts a line. The
    // address is printed as two 32-bit halves, so 0x100 shows as 00000000.00000100.
    EXPECT_NE(r.out.find("\n[cpu0] Jumping to memory 00000000.00000100 [00000000]\n"),
              std::string::npos)
        << r.out;
}

// Addresses of the simulator's own memory are no memory of the board: the access traps, the
// command ends with 2, and the simulator goes on.
TEST(SingleCommand, HostLookingAddressesEndWithTwo) {
    // 0x100000000000 is 2^44, and the other address is the highest one 64 bits can hold. If the
    // simulator used either as a pointer of its own it could crash, and then neither the answer
    // lines nor exit code 1 would appear.
    for (const char* command : {"peek 0x100000000000 8 0x80", "poke 0x100000000000 8 0x80 0x5a",
                                "jump 0xffffffffffffffff", "call 0xffffffffffffffff"}) {
        SCOPED_TRACE(command);
        const auto r = run_sc("cmd --board " + exp_board + " " + command);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.out.rfind("ack=1\ntest_rc=2\n", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// The listing comes from the bytes alone: a host image and the file written from it list alike.
TEST(Cli, TablesOfAHostImageAndOfItsFileAgree) {
    for (const char* image : {"torvel_exp", "torvel_pci", "torvel_cagedpci", "torvel_linkio"}) {
        SCOPED_TRACE(image);
        // The process number keeps test programs that run at the same time from writing each
        // other's file.
        const std::string file =
            testing::TempDir() + "/" + std::to_string(getpid()) + "_" + image + ".bin";
        // Without the file there is nothing to compare, so a failure here ends the test.
        ASSERT_EQ(run_sc(std::string("image ") + image + " -o " + file).code, 0);
        const auto by_name = run_sc(std::string("tables ") + image);
        const auto by_file = run_sc("tables " + file);
        // The exit codes are checked as well as the listings, because two calls that both failed
        // would print equal, empty output and pass the comparison.
        EXPECT_EQ(by_name.code, 0) << by_name.err;
        EXPECT_EQ(by_file.code, 0) << by_file.err;
        EXPECT_EQ(by_name.out, by_file.out);
    }
}

TEST(Cli, HelpIsNotAnError) {
    // Help that was asked for goes to standard output with exit code 0, the opposite of what
    // BadUsage demands of a wrong call.
    const auto r = run_sc("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("tables"), std::string::npos);
}

// The help of cmd names every command it takes.
TEST(Cli, CommandHelpNamesEveryCommand) {
    const auto r = run_sc("cmd --help");
    EXPECT_EQ(r.code, 0);
    for (const char* word : {"noop", "peek", "poke", "dload", "jump", "call", "alloc", "dalloc",
                             "mdload", "mclear", "raw"}) {
        // The blank after the word asks for the end of a word, so "call" inside "called" does not
        // count.
        EXPECT_NE(r.out.find(std::string(word) + " "), std::string::npos) << word;
    }
}

// A report that cannot be written (a full disk) fails the run with one line, after the run.
TEST(Cli, ReportsThatCannotBeWrittenFail) {
    for (const std::string option : {"--json", "--junit"}) {
        SCOPED_TRACE(option);
        // /dev/full can be opened but every write to it fails for lack of space, so the error
        // comes up only when the report is written. The row coverage_report_unwritable covers the
        // other case, a path that cannot be opened. One processor is enough here and keeps the run
        // short.
        const auto r = run_sc("run --cpu 0 --board " + exp_board + " " + option + " /dev/full");
        EXPECT_EQ(r.code, 2);
        // The full text is compared, so a second message or a different option name fails the
        // test.
        EXPECT_EQ(r.err, "torvel-sc: " + option + ": cannot write /dev/full\n");
    }
}

// Standard output that cannot be written is a failure, not a run that passed.
TEST(Cli, OutputThatCannotBeWrittenFails) {
    const std::string err = testing::TempDir() + "/sc_cli_full_err_" + std::to_string(getpid());
    // The command line is put together here because standard output has to go to /dev/full, where
    // nothing can be read back. Standard error goes to a file of its own, since it is the only
    // text left to check.
    const std::string cmd = std::string(TORVEL_SC_BINARY) + " run --cpu 0 --board " + exp_board +
                            " >/dev/full 2>" + err + " </dev/null";
    const int status = std::system(cmd.c_str());
    // system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after a
    // normal exit, so that is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(slurp(err), "torvel-sc: cannot write the output\n");
}

// Written to a file, every console line is out as soon as it is printed: a run killed in the
// middle leaves its log. The loop runs quietly, so little is printed before the kill.
TEST(Cli, KilledRunLeavesTheLinesItPrinted) {
    const std::string log = testing::TempDir() + "/sc_cli_killed_" + std::to_string(getpid());
    const std::string pid_file = log + ".pid";
    // The `&` lets the shell return while the run goes on, and `$!` is the process number of that
    // run, saved for the kill below. Output to a file is normally held in a buffer until a few
    // kilobytes have gathered, so these few lines reach the log early only if the tool flushes
    // them.
    const std::string cmd = std::string(TORVEL_SC_BINARY) + " run --cpu 0 --verbosity 0 " +
                            "--test-flags 1 --board " + exp_board + " >" + log +
                            " 2>/dev/null </dev/null & echo $! >" + pid_file;
    // A 0 here means only that the shell started the run and wrote the process number; it says
    // nothing about the run's own result.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string wanted = "[sc] cpu0 test 201 \"PELLUX System Register Tests\": aid 0x0a8\n";
    bool seen = false;
    // Waits in steps of 100 ms, at most 600 of them, so about 60 s on a slow machine, and stops as
    // soon as the line is in the log. The log is read before the kill is sent.
    for (int i = 0; i < 600 && !seen; ++i) {
        usleep(100000);
        seen = slurp(log).find(wanted) != std::string::npos;
    }
    const std::string pid = slurp(pid_file);
    // With an empty number the kill below would have no target and the run would be left behind.
    ASSERT_FALSE(pid.empty());
    // SIGKILL cannot be caught, so the run gets no chance to flush on its way out. The kill comes
    // before the final check so that the run is also stopped when the line never came, and its
    // result is ignored because the run may have ended already.
    std::system(("kill -9 " + pid + " 2>/dev/null").c_str());
    EXPECT_TRUE(seen) << slurp(log);
}

}  // namespace
