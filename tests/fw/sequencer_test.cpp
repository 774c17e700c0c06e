// The sequencer on the simulated processor: a small image of toy subtests, test arrays and
// phases, run the way the command loop runs them, with the test playing the SC between the
// board's turns (levels, verbosity, test control flags).
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dcb/command.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "images/image.h"
#include "platform/sim/image_builder.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"
#include "testfw/console.h"
#include "testfw/errors.h"
#include "testfw/sequencer.h"

namespace {

using fwtest::dcb_addr;

// The traps subtest reads this address through phys_io. The read has to trap for
// UnexpectedTrapFailsTheSubtestAndTheListGoesOn to see its failure lines, so a board used here
// must have neither memory nor a device at it.
constexpr uint64_t unclaimed = 0x40000000000;
// StopStick writes this register as four bytes before the processor starts; chk_stop_stick answers
// from the bit of value 4 in it.
constexpr uint64_t reset_control = 0x7fff0800060;

// The meeting points of the fixture, for the toy subtests.
struct meeting : fwtest::fw_test {
    using fw_test::checkpoint;
};

// ---- What the toy subtests do and what they saw. The processor writes these in its turn.
std::vector<std::string> ran;  // "name" or "name@aid" for another testee, in order
uint32_t verdict = 1;          // what the verdict subtest answers
uint32_t rc_seen = 0;          // test_rc when the last subtest started
uint64_t trap_flags_seen = 0;
uint64_t intr_flags_seen = 0;
uint32_t trap_expected_seen = 0;
// Number of the last meeting point reached. The increment comes before the number is used, so pass
// 1 stops at meeting 1, which is the value run_to_meeting looks for. SetUp puts it back to 0, else
// the next test's meetings would start too high.
uint8_t meetings = 0;

// Follows the control block's subtest record to the name in the image's memory instead of taking a
// name from the subtest function. The entries in ran therefore also show that the sequencer had
// pointed the control block at the right record before it called the subtest.
std::string current_subtest_name() {
    const uint64_t rec = fw::dcb_get_subtest_rec(fw::get_pid());
    std::string name;
    // The record's name field holds an address: ldx fetches it, and the bytes behind it are read
    // up to the terminating zero.
    for (uint64_t a = fw::ldx(rec + fw::layout::sub_name); fw::ldub(a) != 0; ++a) {
        name += static_cast<char>(fw::ldub(a));
    }
    return name;
}

// The toy subtests call this before doing anything else, so the samples show the state the
// sequencer handed over and not what the subtest made of it. The *_seen values are overwritten by
// the next subtest, while ran grows by one entry per pass, so a looping subtest appears in it
// several times.
void note(uint16_t aid) {
    const uint32_t pid = fw::get_pid();
    rc_seen = fw::dcb_get_test_rc(pid);
    trap_flags_seen = fw::my_bss().trap_flags;
    intr_flags_seen = fw::my_bss().intr_flags;
    trap_expected_seen = fw::my_bss().trap_expected;
    std::string entry = current_subtest_name();
    // A subtest run for the processor itself gets the plain name. For another testee the number is
    // appended in decimal: aid 0x2a gives "Single@42", although the console text shows 0x2a.
    if (aid != fw::get_aid()) {
        entry += '@';
        entry += std::to_string(aid);
    }
    ran.push_back(entry);
}

uint32_t passes(uint16_t aid) {
    note(aid);
    return 1;
}
uint32_t fails(uint16_t aid) {
    note(aid);
    return 2;
}
uint32_t answers_verdict(uint16_t aid) {
    note(aid);
    return verdict;
}
// Stands for an error handler that records the failure while the subtest itself passes.
uint32_t handler_records_failure(uint16_t aid) {
    // The subtest answers 1 but leaves 2 in test_rc, so a failure reported for it can come from
    // the recorded result alone.
    note(aid);
    fw::dcb_set_test_rc(2, fw::get_pid());
    return 1;
}
// Were the read not to trap, this would return 1 and count as a pass, so a missing trap shows up
// as a missing failure line.
uint32_t traps(uint16_t aid) {
    note(aid);
    fw::ldxa(unclaimed, fw::asi::phys_io);
    return 1;
}
// Each pass stops at the next meeting point until the SC releases it.
uint32_t meets(uint16_t aid) {
    // Noted before the stop, so while the processor stands at meeting n, ran already holds the
    // entry of pass n.
    note(aid);
    meeting::checkpoint(++meetings);
    return 1;
}

// Each pass reports an error, then stops at the next meeting point, and fails.
uint32_t reports_and_meets(uint16_t aid) {
    // The message uses meetings + 1 before the increment on the next statement, so the text "pass
    // 2 failed" belongs to the pass that then stops at meeting 2.
    note(aid);
    fw::Error_func("pass %d failed\n", meetings + 1);
    meeting::checkpoint(++meetings);
    return 2;
}

// Stands for a subtest that takes its interrupt through a handler of its own (the controller's
// ECC test): it returns with the handler armed for any device interrupt and interrupts on.
uint64_t subtests_own_handler(uint64_t, uint64_t) { return 1; }
uint32_t leaves_its_handler_armed(uint16_t aid) {
    note(aid);
    fw::setup_interrupt(fw::expect_any_device_intr,
                        reinterpret_cast<uint64_t>(&subtests_own_handler), 0x1188);
    fw::enable_interrupts();
    return 1;
}

// ---- The toy image.
using fw::sub_last;
using fw::sub_only_0x19;
using fw::sub_skip_0x19;
using fw::sub_stop_on_fail;
using fw::test_last;
using fw::test_pro_epi;

// The fourth column is the subtest number, the sixth the level and the last the flags. "Empty" has
// level 0 and no model flag, so its null function is the one thing that keeps it from running.
// IdentityQueries picks entries of this array by index for their numbers (index 4 is subtest 5),
// so a reordering changes those cases too.
const fw::subtest_record filter_subs[] = {{passes, "Basic", 30, 1, 0, 0x10, 0},
                                          {passes, "Deep", 30, 2, 0, 0x20, 0},
                                          {passes, "Only19", 30, 3, 0, 0x10, sub_only_0x19},
                                          {passes, "Not19", 30, 4, 0, 0x10, sub_skip_0x19},
                                          {nullptr, "Empty", 30, 5, 0, 0, 0},
                                          {passes, "Closing", 30, 6, 0, 0x10, sub_last}};
const fw::subtest_record single_subs[] = {{passes, "Single", 30, 1, 0, 0x10, sub_last}};
// The last record passes on purpose: a list result of 2 then shows that an earlier failure is kept
// and not replaced by the last subtest's answer.
const fw::subtest_record failing_subs[] = {{fails, "Refusing", 30, 1, 0, 0x10, 0},
                                           {handler_records_failure, "Flagged", 30, 2, 0, 0x10, 0},
                                           {passes, "After", 30, 3, 0, 0x10, sub_last}};
const fw::subtest_record trap_subs[] = {{traps, "Trapping", 30, 1, 0, 0x10, 0},
                                        {passes, "After", 30, 2, 0, 0x10, sub_last}};
// "Keeper" carries the stop flag and passes, which shows that the flag acts on a failure and not
// by being there. "Unreached" holds sub_last, so a list that ends before it was ended by the flag
// on "Stopper".
const fw::subtest_record stop_subs[] = {{passes, "Keeper", 30, 1, 0, 0x10, sub_stop_on_fail},
                                        {fails, "Stopper", 30, 2, 0, 0x10, sub_stop_on_fail},
                                        {passes, "Unreached", 30, 3, 0, 0x10, sub_last}};
// "Follower" tells two ways out of a loop apart: it runs after the SC ends the loop, and does not
// run after an abort.
const fw::subtest_record meet_subs[] = {{meets, "Meeting", 30, 1, 0, 0x10, 0},
                                        {passes, "Follower", 30, 2, 0, 0x10, sub_last}};
const fw::subtest_record reporting_subs[] = {
    {reports_and_meets, "Reporting", 30, 1, 0, 0x10, sub_last}};
const fw::subtest_record verdict_subs[] = {{answers_verdict, "Verdict", 30, 1, 0, 0x10, sub_last}};
const fw::subtest_record second_subs[] = {{passes, "Second sub", 30, 1, 0, 0x10, sub_last}};
const fw::subtest_record armed_subs[] = {
    {leaves_its_handler_armed, "Armed", 30, 1, 0, 0x10, sub_last}};

// Single test records that carry the subtest lists into the image, and the records of the
// identity queries.
const fw::test_record filter_trec = {"Filter", 11, {}, filter_subs, 0, 120, 0x10, test_last};
const fw::test_record single_trec = {"Single test", 12, {}, single_subs, 0, 120, 0x10, test_last};
const fw::test_record failing_trec = {"Failing", 13, {}, failing_subs, 0, 120, 0x10, test_last};
const fw::test_record trap_trec = {"Trap", 14, {}, trap_subs, 0, 120, 0x10, test_last};
const fw::test_record stop_trec = {"Stop", 15, {}, stop_subs, 0, 120, 0x10, test_last};
const fw::test_record meet_trec = {"Meet", 16, {}, meet_subs, 0, 120, 0x10, test_last};
const fw::test_record reporting_trec = {"Report", 17, {}, reporting_subs, 0, 120, 0x10, test_last};
const fw::test_record armed_trec = {"Armed test", 18, {}, armed_subs, 0, 120, 0x10, test_last};
// This record and the next two have no subtests because they are not walked. The identity queries
// need their test numbers, and the tests pair them with entries of filter_subs in the control
// block.
const fw::test_record mem_trec = {"Memory", 0x3d, {}, nullptr, 0, 120, 0x10, test_last};
const fw::test_record fecache_trec = {"E-cache", 0x1f, {}, nullptr, 0, 120, 0x10, test_last};
const fw::test_record other_trec = {"Expander", 201, {}, nullptr, 0, 120, 0x10, test_last};

// Test arrays and phases for the walks. Level 0x20 marks what runs only at the deeper level.
const fw::test_record walk_tests[] = {
    {"ProWalkR1", 99, {}, nullptr, 0, 4, 7, test_pro_epi},
    {"Deep test", 100, {}, second_subs, 0, 120, 0x20, 0},
    {"First", 101, {}, verdict_subs, 0, 120, 0x10, 0},
    {"Second", 102, {}, second_subs, 0, 120, 0x10, 0},
    {"EpiWalkR1", 103, {}, nullptr, 0, 4, 7, test_last | test_pro_epi}};
const fw::test_record closing_tests[] = {
    {"Closing", 110, {}, single_subs, 0, 120, 0x10, test_last}};
const fw::test_record array_tests[] = {
    {"Array test", 120, {}, single_subs, 0, 120, 0x10, test_last}};
const fw::test_record final_tests[] = {{"Last", 130, {}, single_subs, 0, 120, 0x10, test_last}};
// Two kinds of end mark are in use: test_last closes one array, the null pointer closes the list
// of arrays. After "EpiWalkR1" the phase therefore goes on with closing_tests.
const fw::test_record* const main_list[] = {walk_tests, closing_tests, nullptr};
const fw::test_record* const array_list[] = {array_tests, nullptr};
const fw::test_record* const final_list[] = {final_tests, nullptr};
// "Idle" has no test list and is passed over without a message. "Array" and "Deep" share
// array_list, so "Array test" appears twice in a walk that runs both phases. The list has no null
// entry at its end; phase_last on "Final" closes it.
const fw::phase_record toy_phases[] = {{"Idle", nullptr, 0, 0x10, 0, 0},
                                       {"Array", array_list, 0, 0x10, fw::phase_needs_pda, 0},
                                       {"Deep", array_list, 1, 0x20, 0, 0},
                                       {"Main", main_list, 0, 0x10, 0, 0},
                                       {"Final", final_list, 0, 0x10, fw::phase_last, 0}};

// What a test looks up with at() must be part of the image, and the image is built from this list
// and from toy_phases. A subtest list that a test walks directly needs a test record in one of the
// two.
const fw::test_record* const toy_tests[] = {
    &filter_trec, &single_trec,  &failing_trec, &trap_trec,      &stop_trec,  &meet_trec,
    &mem_trec,    &fecache_trec, &other_trec,   &reporting_trec, &armed_trec, nullptr};

// The start point: the pointers the start-up code leaves, the trap table at the image, then the
// case's work.
std::function<void()> toy_work;
void toy_start() {
    // The trap table base is 0 because begin places the image at 0. The two addresses have to
    // change together.
    fw::wrpr(fw::pr::tba, 0);
    const uint32_t pid = fw::get_pid();
    // The console and control block pointers are set before toy_work, since the sequencers print
    // through the one and read levels, flags and results from the other.
    fw::con_p[pid] = fwtest::console_addr;
    fw::con_size[pid] = fwtest::console_size;
    fw::dcb_p[pid] = dcb_addr;
    toy_work();
    fw::halt();
}

const fw::image_header toy_header = fw::make_header({'x', 0, false});
const fw::image_desc toy_desc = {
    "toy",          &toy_header, toy_start, toy_phases,
    fw::trap_entry, nullptr,     toy_tests, fw::builtin_subtest_records};

// Built on the first call and shared by the tests of this process. The image placed on the board
// and the one at() searches are thus the same object, which keeps the addresses in agreement. The
// static's initialisation runs once even though some tests call at() from within the work on the
// simulated processor.
std::shared_ptr<const sim::built_image> toy_image() {
    static const auto built = std::make_shared<const sim::built_image>(sim::build_image(toy_desc));
    return built;
}
// Turns a host object such as filter_subs into its address in the image. That is also its address
// on the board, as the image lies at 0.
uint64_t at(const void* object) { return toy_image()->addresses.at(object); }

// With turn_accesses this bounds a run to 200 * 100000 = 20 million accesses, after which a walk
// that hangs becomes a test failure.
constexpr int turn_limit = 200;
constexpr uint64_t turn_accesses = 100000;

class Sequencer : public fwtest::fw_test {
protected:
    // The base SetUp comes first because set_diag_level writes to the board's memory. The globals
    // above outlive a test and are put back here, or one case's entries in ran would show up in
    // the next.
    void SetUp() override {
        fw_test::SetUp();
        ran.clear();
        verdict = 1;
        rc_seen = 0;
        trap_flags_seen = intr_flags_seen = 0;
        trap_expected_seen = 0;
        meetings = 0;
        result = 0;
        set_diag_level(0x10);
    }
    void TearDown() override {
        fw_test::TearDown();
        // The work usually holds references to locals of the test body, which no longer exist
        // here, so it must not stay callable.
        toy_work = nullptr;
    }

    // Starts processor 0 of the board in the toy image with `work`.
    void begin(std::function<void()> work) {
        // The work is stored before the start because toy_start calls it on the processor. begin
        // returns without waiting for it, which lets a test change flags between turns. Locals
        // captured by reference must live until finish has returned.
        toy_work = std::move(work);
        board().place(toy_image(), 0);
        board().start(0, fw::layout::start_slot);
    }
    // An ASSERT that fails leaves this function and not the test that called it, so the caller's
    // own checks still run and may report more failures.
    void finish() {
        for (int turn = 0; turn < turn_limit && running(); ++turn) {
            pass(turn_accesses);
        }
        ASSERT_FALSE(running()) << "the processor did not stop";
        EXPECT_EQ(board().stop_reason(0), "halted");
    }
    // Runs one walk to its end and keeps its result.
    void walk(uint32_t (*seq)(uint64_t), uint64_t addr) {
        begin([this, seq, addr] { result = seq(addr); });
        finish();
    }
    // Runs until the subtest stands at meeting n (the fixture's own wait would start its image).
    void run_to_meeting(uint8_t n) {
        // The meeting byte is looked at before a turn is given, so no turn is spent when the
        // processor already stands at n. The loop also ends if the processor stops, and the check
        // below then shows which meeting it got to.
        for (int turn = 0;
             turn < turn_limit && running() && read(fwtest::checkpoint_addr, 1)[0] != n; ++turn) {
            pass(turn_accesses);
        }
        ASSERT_EQ(read(fwtest::checkpoint_addr, 1)[0], n);
    }

    // A fresh board of `model`, at the default diagnostic level.
    void board_of(uint16_t model) {
        // The level is set again after the board is chosen. Tests call this first and then set
        // verbosity, testee or another level, since a level set earlier would be overwritten with
        // 0x10.
        use_board(model, 1);
        set_diag_level(0x10);
    }
    void set_diag_level(uint8_t level) { write(dcb_addr + fw::dcb_off::diag_level, {level}); }
    void set_tcflags(uint32_t flags) { write_be(dcb_addr + fw::dcb_off::tcflags, 4, flags); }
    uint32_t tcflags() {
        return static_cast<uint32_t>(read_be(dcb_addr + fw::dcb_off::tcflags, 4));
    }
    void set_testee(uint16_t aid) { write_be(dcb_addr + fw::dcb_off::testee_aid, 2, aid); }
    uint32_t test_rc() {
        return static_cast<uint32_t>(read_be(dcb_addr + fw::dcb_off::test_rc, 4));
    }
    uint64_t dcb64(uint32_t off) { return read_be(dcb_addr + off, 8); }

    // The lines of the published text that start with one of `prefixes`.
    std::vector<std::string> lines_starting(const std::vector<std::string>& prefixes) {
        std::vector<std::string> out;
        std::istringstream in(published());
        for (std::string line; std::getline(in, line);) {
            for (const std::string& p : prefixes) {
                // rfind with position 0 can match only at the start of the line, so "Test" does
                // not pick up "Subtest: ...". An empty prefix matches every line, which
                // SubtestFilter uses to see all the text. The break keeps a line that fits two
                // prefixes from being listed twice.
                if (line.rfind(p, 0) == 0) {
                    out.push_back(line);
                    break;
                }
            }
        }
        return out;
    }

    // SetUp sets it to 0, which is neither pass (1) nor failure (2), so a walk that does not
    // return fails the comparison.
    uint32_t result;
};

using names = std::vector<std::string>;

// ---- Which subtests run: level, model flags, null functions.

struct filter_case {
    const char* name;
    uint16_t model;
    uint8_t diag_level;
    names expected;
};

class SubtestFilter : public Sequencer, public testing::WithParamInterface<filter_case> {};

TEST_P(SubtestFilter, RunsTheRecordsForThisLevelAndModel) {
    const filter_case& c = GetParam();
    board_of(c.model);
    set_verbosity(0x10);
    set_diag_level(c.diag_level);
    walk(fw::subtest_seq, at(filter_subs));
    EXPECT_EQ(ran, c.expected);
    // The result is 1 even in the case where no record runs: a list of skipped subtests passes.
    EXPECT_EQ(result, 1u);
    // Skipped records say nothing: every line announces a subtest that ran.
    names announced;
    // The space after the name is part of the expected line; the text for another testee follows
    // at that place.
    for (const std::string& n : c.expected) {
        announced.push_back("Subtest: " + n + " ");
    }
    EXPECT_EQ(lines_starting({""}), announced);
}

// At level 0x10 on model 0x14, "Basic" (0x10) runs, "Deep" (0x20) is too deep, "Only19" is for
// another model, "Not19" runs, "Empty" has no function and "Closing" runs. A record runs when its
// level is not above the diagnostic level, so 0x20 adds "Deep" and 0x0f leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubtestFilter,
    testing::Values(filter_case{"model_0x14", 0x14, 0x10, {"Basic", "Not19", "Closing"}},
                    filter_case{"model_0x18", 0x18, 0x10, {"Basic", "Not19", "Closing"}},
                    filter_case{"model_0x19", 0x19, 0x10, {"Basic", "Only19", "Closing"}},
                    filter_case{"deeper_level", 0x14, 0x20, {"Basic", "Deep", "Not19", "Closing"}},
                    filter_case{
                        "level_byte_only", 0x14, 0xff, {"Basic", "Deep", "Not19", "Closing"}},
                    // The last record skipped at this level ends the list all the same.
                    filter_case{"below_every_level", 0x14, 0x0f, {}}),
    [](const testing::TestParamInfo<filter_case>& i) { return std::string(i.param.name); });

TEST_F(Sequencer, NullListPassesAndClearsTheResult) {
    // The 7 is a leftover that must be gone afterwards: test_rc is cleared even when there is no
    // record to run. With verbosity 0xff the empty text cannot be put down to a channel that was
    // off.
    write_be(dcb_addr + fw::dcb_off::test_rc, 4, 7);
    set_verbosity(0xff);
    walk(fw::subtest_seq, 0);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(test_rc(), 0u);
    EXPECT_EQ(published(), "");
}

// ---- The messages of one subtest on each channel.

struct message_case {
    const char* name;
    uint16_t model;
    uint16_t testee;
    // In these cases 0x10 brings the announcement, 0x01 the completion line and 0x40 the cache
    // control registers, so 0x51 shows all three.
    uint8_t verbosity;
    std::string text;
};

class SubtestMessages : public Sequencer, public testing::WithParamInterface<message_case> {};

TEST_P(SubtestMessages, AnnounceShowTheCacheControlsAndComplete) {
    const message_case& c = GetParam();
    board_of(c.model);
    set_verbosity(c.verbosity);
    set_testee(c.testee);
    walk(fw::subtest_seq, at(single_subs));
    EXPECT_EQ(published(), c.text);
    EXPECT_EQ(ran, names{c.testee == 0 ? "Single" : "Single@" + std::to_string(c.testee)});
    // The control block still points at the last subtest's record after the list has ended.
    EXPECT_EQ(dcb64(fw::dcb_off::subtest_rec), at(single_subs));
}

const std::string detail = "    test case ";

INSTANTIATE_TEST_SUITE_P(
    Cases, SubtestMessages,
    testing::Values(
        message_case{"self_0x14", 0x14, 0, 0x51,
                     "Subtest: Single \n" + detail + "DCU: 00000000.00000000\n" + detail +
                         "ECCR: 00000000.00000000\nSubtest complete: Single\n"},
        message_case{"self_0x19", 0x19, 0, 0x51,
                     "Subtest: Single \n" + detail + "DCU: 00000000.00000000\n" + detail +
                         "L2CR: 00000000.00000000\n" + detail +
                         "L3CR: 00000000.00000000\nSubtest complete: Single\n"},
        message_case{"other_testee", 0x14, 0x2a, 0x11,
                     "Subtest: Single for aid 0x2a\nSubtest complete: Single for aid 0x2a\n"},
        message_case{"verbose_only", 0x14, 0, 0x10, "Subtest: Single \n"},
        message_case{"progress_only", 0x14, 0, 0x01, "Subtest complete: Single\n"},
        message_case{"silent", 0x14, 0, 0x00, ""}),
    [](const testing::TestParamInfo<message_case>& i) { return std::string(i.param.name); });

// ---- Failures: results, handlers, traps, the stop flag.

TEST_F(Sequencer, FailuresMakeTheListFailButItGoesOn) {
    set_verbosity(0x11);
    write_be(dcb_addr + fw::dcb_off::test_rc, 4, 1);
    walk(fw::subtest_seq, at(failing_subs));
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(ran, (names{"Refusing", "Flagged", "After"}));
    EXPECT_EQ(published(),
              "Subtest: Refusing \nFailed Refusing\nSubtest complete: Refusing\n"
              "Subtest: Flagged \nFailed Flagged\nSubtest complete: Flagged\n"
              "Subtest: After \nSubtest complete: After\n");
}

TEST_F(Sequencer, ResultRecordedByAHandlerCountsOnlyForTheProcessorsOwnTest) {
    set_verbosity(0x10);
    // With another testee, "Flagged" gets no failure line although it wrote 2 to test_rc. The list
    // result is 2 either way because of "Refusing", so it is the text below that proves the point.
    set_testee(3);
    walk(fw::subtest_seq, at(failing_subs));
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(ran, (names{"Refusing@3", "Flagged@3", "After@3"}));
    EXPECT_EQ(published(),
              "Subtest: Refusing for aid 0x3\nFailed Refusing\n"
              "Subtest: Flagged for aid 0x3\nSubtest: After for aid 0x3\n");
}

TEST_F(Sequencer, ListStartsWithTheResultCleared) {
    // Starts from a recorded failure. If the list did not clear it, "Single" would count as failed
    // although it answers 1.
    write_be(dcb_addr + fw::dcb_off::test_rc, 4, 2);
    walk(fw::subtest_seq, at(single_subs));
    EXPECT_EQ(rc_seen, 0u);
    EXPECT_EQ(test_rc(), 0u);
    EXPECT_EQ(result, 1u);
}

TEST_F(Sequencer, UnexpectedTrapFailsTheSubtestAndTheListGoesOn) {
    set_verbosity(0x11);
    bool interrupts_on = false;
    begin([&] {
        result = fw::subtest_seq(at(trap_subs));
        // The processor's registers are read inside the work, after the list: toy_start halts
        // right after the work returns.
        interrupts_on = (fw::rdpr(fw::pr::pstate) & fw::pstate::ie) != 0;
    });
    finish();
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(ran, (names{"Trapping", "After"}));
    EXPECT_TRUE(interrupts_on);
    // The report of the unexpected trap also records the failure in test_rc: the trapping
    // subtest fails on both counts, the next one starts with the record cleared and passes.
    EXPECT_EQ(lines_starting({"Subtest", "Failed"}),
              (names{"Subtest: Trapping ", "Failed Trapping", "Failed Trapping",
                     "Subtest complete: Trapping", "Subtest: After ", "Subtest complete: After"}));
}

TEST_F(Sequencer, StopFlagEndsTheListAtAFailure) {
    set_verbosity(0x11);
    walk(fw::subtest_seq, at(stop_subs));
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(ran, (names{"Keeper", "Stopper"}));
    EXPECT_EQ(published(),
              "Subtest: Keeper \nSubtest complete: Keeper\n"
              "Subtest: Stopper \nFailed Stopper\nSubtest complete: Stopper\n");
}

TEST_F(Sequencer, EverySubtestStartsWithoutExpectationsAndWithInterruptsOn) {
    bool interrupts_on = false;
    begin([&] {
        // Sets up the opposite of what a subtest should find: an expected trap, an expected
        // interrupt, the header flag and interrupts off. note samples the first three from within
        // the subtest; the interrupt state is read after the list.
        fw::setup_trap(0x34, 0, 0);
        fw::setup_interrupt(fw::expect_any_device_intr, 0, 0);
        fw::my_bss().trap_flags |= fw::trap_flag_header_printed;
        fw::disable_interrupts();
        fw::subtest_seq(at(single_subs));
        interrupts_on = (fw::rdpr(fw::pr::pstate) & fw::pstate::ie) != 0;
    });
    finish();
    EXPECT_EQ(trap_flags_seen, 0u);
    EXPECT_EQ(intr_flags_seen, 0u);
    EXPECT_EQ(trap_expected_seen, 0u);
    EXPECT_TRUE(interrupts_on);
}

// A run command ends with nothing of its last subtest armed, whether it ran the subtest alone
// (run-subtest) or its whole list (run-test): the subtest's handler no longer stands ready for
// a stray interrupt and interrupts are off while the command's result is recorded.
TEST_F(Sequencer, ARunCommandLeavesNoHandlerOfItsSubtestArmed) {
    for (const uint32_t code : {fw::cmd::run_subtest, fw::cmd::run_test}) {
        SCOPED_TRACE(code);
        ran.clear();
        // The starting values are the opposite of what is expected below, so a command that never
        // gets to store its results fails the checks.
        uint32_t rc = 0;
        uint64_t flags = ~uint64_t{0};
        uint64_t handler = ~uint64_t{0};
        uint32_t expected = ~uint32_t{0};
        bool interrupts_on = true;
        begin([&] {
            const uint32_t pid = fw::get_pid();
            // Both records are set so that the same work serves both codes, one running the single
            // subtest and the other the list of the test record.
            fw::dcb_set_test_rec(at(&armed_trec), pid);
            fw::dcb_set_subtest_rec(at(&armed_subs[0]), pid);
            rc = fw::exec_cmd(code);
            flags = fw::my_bss().intr_flags;
            handler = fw::my_bss().intr_handler;
            expected = fw::my_bss().intr_expected;
            interrupts_on = (fw::rdpr(fw::pr::pstate) & fw::pstate::ie) != 0;
        });
        finish();
        EXPECT_EQ(ran, (names{"Armed"}));
        EXPECT_EQ(rc, 1u);
        // Just the armed and handler bits are checked; other bits of intr_flags may remain set.
        EXPECT_EQ(flags & (fw::trap_flag_armed | fw::trap_flag_handler), 0u);
        EXPECT_EQ(handler, 0u);
        EXPECT_EQ(expected, 0u);
        EXPECT_FALSE(interrupts_on);
    }
}

// ---- The SC's test control flags while the list runs.

TEST_F(Sequencer, HoldKeepsTheProcessorBeforeTheSubtestUntilTheScClearsIt) {
    set_verbosity(0x10);
    set_tcflags(fw::tcf::hold);
    begin([this] { result = fw::subtest_seq(at(single_subs)); });
    pass(10 * turn_accesses);
    EXPECT_TRUE(running());
    EXPECT_TRUE(ran.empty());
    // The announcement is out but its newline is not, which places the hold between the two, ahead
    // of the subtest. Once the flag is cleared the newline follows and the name is not printed
    // again.
    EXPECT_EQ(published(), "Subtest: Single ");
    set_tcflags(0);
    finish();
    EXPECT_EQ(ran, names{"Single"});
    EXPECT_EQ(published(), "Subtest: Single \n");
    EXPECT_EQ(result, 1u);
}

TEST_F(Sequencer, LoopRunsTheSubtestUntilTheScEndsIt) {
    set_verbosity(0x11);
    set_tcflags(fw::tcf::loop);
    begin([this] { result = fw::subtest_seq(at(meet_subs)); });
    for (uint8_t n = 1; n <= 2; ++n) {
        run_to_meeting(n);
        release(n);
    }
    run_to_meeting(3);
    // Written while the processor stands in pass 3, so that pass is the last. The sequencer takes
    // back end_loop and its companion and leaves every_error, as the check of tcflags() shows.
    set_tcflags(fw::tcf::end_loop | fw::tcf::loop_end_companion | fw::tcf::every_error);
    release(3);
    finish();
    EXPECT_EQ(ran, (names{"Meeting", "Meeting", "Meeting", "Follower"}));
    EXPECT_EQ(tcflags(), fw::tcf::every_error);
    EXPECT_EQ(result, 1u);
    // Three passes give one announcement and one completion line: both belong to the subtest and
    // not to its passes.
    EXPECT_EQ(published(),
              "Subtest: Meeting \nSubtest complete: Meeting\n"
              "Subtest: Follower \nSubtest complete: Follower\n");
}

// Every failing pass of a looping subtest reports its error, and the control block counts the
// passes done for the SC.
TEST_F(Sequencer, EveryFailingPassOfALoopReportsAndIsCounted) {
    set_verbosity(0x10);
    write(dcb_addr + fw::dcb_off::error_level, {0x40});
    set_tcflags(fw::tcf::loop);
    begin([this] { result = fw::subtest_seq(at(reporting_subs)); });
    for (uint8_t n = 1; n <= 2; ++n) {
        run_to_meeting(n);
        // At meeting n the pass is still under way, so the count is n - 1. It reaches 3 once the
        // third pass has returned.
        EXPECT_EQ(read_be(dcb_addr + fw::dcb_off::pass_count, 4), n - 1u);
        release(n);
    }
    run_to_meeting(3);
    set_tcflags(fw::tcf::end_loop);
    release(3);
    finish();
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(read_be(dcb_addr + fw::dcb_off::pass_count, 4), 3u);
    EXPECT_EQ(lines_starting({"WARNING", "pass", "Failed"}),
              (names{"WARNING: Asynchronous Event.", "pass 1 failed", "Failed Reporting",
                     "WARNING: Asynchronous Event.", "pass 2 failed", "Failed Reporting",
                     "WARNING: Asynchronous Event.", "pass 3 failed", "Failed Reporting"}));
}

TEST_F(Sequencer, AbortEndsTheListAfterThePassWithoutCompletion) {
    set_verbosity(0x11);
    set_tcflags(fw::tcf::loop);
    begin([this] { result = fw::subtest_seq(at(meet_subs)); });
    run_to_meeting(1);
    release(1);
    run_to_meeting(2);
    // The loop flag stays set beside abort, so it is the abort that ends the loop. The result is 1
    // because both passes passed; the missing completion line and "Follower" are the signs of the
    // abort.
    set_tcflags(fw::tcf::loop | fw::tcf::abort);
    release(2);
    finish();
    EXPECT_EQ(ran, (names{"Meeting", "Meeting"}));
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(published(), "Subtest: Meeting \n");
}

struct flags_case {
    uint32_t tcflags;
    uint32_t exit_loop;
    uint32_t tcflags_after;
    uint32_t loopend;
};

class LoopQueries : public Sequencer, public testing::WithParamInterface<flags_case> {};

TEST_P(LoopQueries, AnswerFromTheTestControlFlags) {
    const flags_case& c = GetParam();
    set_tcflags(c.tcflags);
    uint32_t loop_answer = 0;
    uint32_t exit_answer = 0;
    begin([&] {
        // loopend has to be asked first because exit_loop changes the flags. From 0x003, exit_loop
        // leaves 0x001, and loopend would then answer 1 instead of 0x10.
        loop_answer = fw::loopend();
        exit_answer = fw::exit_loop();
    });
    finish();
    EXPECT_EQ(loop_answer, c.loopend);
    EXPECT_EQ(exit_answer, c.exit_loop);
    EXPECT_EQ(tcflags(), c.tcflags_after);
}

// exit_loop answers 0 where 0x001 is set without 0x002. Where 0x002 is set it answers 1 and clears
// 0x002 and 0x800, so 0x80e becomes 0x00c; 0x800 without 0x002 stays, as in 0x901. loopend looks
// for 0x002 first (0x10), then 0x004 (4), then 0x008 (8), and otherwise answers 1, so 0x00c gives
// 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoopQueries,
    testing::Values(flags_case{0x000, 1, 0x000, 1}, flags_case{0x001, 0, 0x001, 1},
                    flags_case{0x003, 1, 0x001, 0x10}, flags_case{0x802, 1, 0x000, 0x10},
                    flags_case{0x901, 0, 0x901, 1}, flags_case{0x80e, 1, 0x00c, 0x10},
                    flags_case{0x00c, 1, 0x00c, 4}, flags_case{0x008, 1, 0x008, 8},
                    flags_case{0x020, 1, 0x020, 1}));

// ---- The walks over test arrays and phases.

const names walk_prefixes = {"Phase", "Test", "No ISRM"};

struct test_walk_case {
    const char* name;
    uint8_t diag_level;
    uint32_t verdict;
    uint32_t result;
    names lines;
};

class TestWalk : public Sequencer, public testing::WithParamInterface<test_walk_case> {};

TEST_P(TestWalk, RunsTheRecordsWithSubtestsAtThisLevel) {
    const test_walk_case& c = GetParam();
    set_verbosity(0x10);
    set_diag_level(c.diag_level);
    verdict = c.verdict;
    walk(fw::test_sequencer, at(walk_tests));
    EXPECT_EQ(result, c.result);
    // The test walk leaves its result in test_rc, a pass included, whereas a passing subtest list
    // leaves 0 there.
    EXPECT_EQ(test_rc(), c.result);
    EXPECT_EQ(lines_starting(walk_prefixes), c.lines);
}

// The records marked test_pro_epi have no subtests and give no "Test" line in any case. With
// verdict 2 "First" fails, and "Second" is not started.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestWalk,
    testing::Values(
        test_walk_case{"passing", 0x10, 1, 1, {"Test: First", "Test: Second"}},
        test_walk_case{
            "deeper_level", 0x20, 1, 1, {"Test: Deep test", "Test: First", "Test: Second"}},
        test_walk_case{"failure_ends_it", 0x10, 2, 2, {"Test: First"}}),
    [](const testing::TestParamInfo<test_walk_case>& i) { return std::string(i.param.name); });

TEST_F(Sequencer, TestWalkPointsTheControlBlockAtTheRecordItRuns) {
    // The failure stops the walk at "First", so the control block keeps pointing there; a passing
    // walk would have moved on to "Second".
    verdict = 2;
    walk(fw::test_sequencer, at(walk_tests));
    EXPECT_EQ(dcb64(fw::dcb_off::test_rec), at(&walk_tests[2]));
    EXPECT_EQ(dcb64(fw::dcb_off::subtest_rec), at(verdict_subs));
}

TEST_F(Sequencer, NullTestArrayAndPhaseListPass) {
    set_verbosity(0xff);
    uint32_t tests = 0;
    uint32_t phases = 0;
    begin([&] {
        tests = fw::test_sequencer(0);
        phases = fw::phase_sequencer(0);
    });
    finish();
    EXPECT_EQ(tests, 1u);
    EXPECT_EQ(phases, 1u);
    EXPECT_EQ(published(), "");
}

struct phase_walk_case {
    const char* name;
    uint8_t diag_level;
    bool status_array;
    uint32_t verdict;
    uint32_t result;
    names lines;
};

class PhaseWalk : public Sequencer, public testing::WithParamInterface<phase_walk_case> {};

TEST_P(PhaseWalk, RunsThePhasesThatApplyHere) {
    const phase_walk_case& c = GetParam();
    set_verbosity(0x10);
    set_diag_level(c.diag_level);
    verdict = c.verdict;
    begin([this, &c] {
        // Set in both directions, so a case does not depend on what an earlier one left. Zero
        // makes the walk skip the phase marked phase_needs_pda and say so.
        fw::pda_p = c.status_array ? fwtest::sram + 0x8000 : 0;
        result = fw::phase_sequencer(at(toy_phases));
    });
    finish();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(test_rc(), c.result);
    EXPECT_EQ(lines_starting(walk_prefixes), c.lines);
}

const names main_phase = {"Phase: Main", "Test: First", "Test: Second", "Test: Closing"};
names joined(names a, const names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// At level 0x10 the "Deep" phase is left out silently, while "Array" without a status array leaves
// a line. In the failing case "First" ends the whole walk: neither "Closing", in the same phase,
// nor the "Final" phase runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhaseWalk,
    testing::Values(
        phase_walk_case{"without_status_array", 0x10, false, 1, 1,
                        joined(joined({"No ISRM.  Skipped phase Array."}, main_phase),
                               {"Phase: Final", "Test: Last"})},
        phase_walk_case{"with_status_array", 0x10, true, 1, 1,
                        joined(joined({"Phase: Array", "Test: Array test"}, main_phase),
                               {"Phase: Final", "Test: Last"})},
        phase_walk_case{"deeper_level",
                        0x20,
                        true,
                        1,
                        1,
                        {"Phase: Array", "Test: Array test", "Phase: Deep", "Test: Array test",
                         "Phase: Main", "Test: Deep test", "Test: First", "Test: Second",
                         "Test: Closing", "Phase: Final", "Test: Last"}},
        phase_walk_case{"failure_ends_it",
                        0x10,
                        false,
                        2,
                        2,
                        {"No ISRM.  Skipped phase Array.", "Phase: Main", "Test: First"}}),
    [](const testing::TestParamInfo<phase_walk_case>& i) { return std::string(i.param.name); });

TEST_F(Sequencer, PhaseWalkRecordsTheTestListOfThePhaseItRuns) {
    walk(fw::phase_sequencer, at(toy_phases));
    // The control block holds the low 27 bits of the list's address, so the expected value is
    // masked the same way. The test record beside it is compared as a full address.
    EXPECT_EQ(dcb64(fw::dcb_off::test_list), at(final_list) & 0x7ffffff);
    EXPECT_EQ(dcb64(fw::dcb_off::test_rec), at(final_tests));
}

// ---- Queries on the board and on the running test.

struct stop_stick_case {
    uint32_t reset_control;
    uint32_t answer;
};

class StopStick : public Sequencer, public testing::WithParamInterface<stop_stick_case> {};

TEST_P(StopStick, ReadsTheBootBusControllersResetControl) {
    write_be(reset_control, 4, GetParam().reset_control);
    // 9 is not an answer the cases expect, so a call that stores nothing is noticed.
    uint32_t answer = 9;
    begin([&] { answer = fw::chk_stop_stick(); });
    finish();
    EXPECT_EQ(answer, GetParam().answer);
}

// The last two values differ in the bit of value 4 alone: 0xfffffffb has all the others set and
// still gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, StopStick,
                         testing::Values(stop_stick_case{0, 0}, stop_stick_case{4, 1},
                                         stop_stick_case{0xfffffffb, 0},
                                         stop_stick_case{0xffffffff, 1}));

struct identity_case {
    const char* name;
    const fw::test_record* test;
    const fw::subtest_record* subtest;
    uint32_t mem_tests, row_col, masest;
};

class IdentityQueries : public Sequencer, public testing::WithParamInterface<identity_case> {};

TEST_P(IdentityQueries, NameTheRunningTest) {
    const identity_case& c = GetParam();
    // No test is run here. The records are put into the control block by hand, which is where the
    // queries find the running test and subtest.
    write_be(dcb_addr + fw::dcb_off::test_rec, 8, at(c.test));
    write_be(dcb_addr + fw::dcb_off::subtest_rec, 8, at(c.subtest));
    uint32_t mem = 9, row_col = 9, masest = 9;
    begin([&] {
        mem = fw::check_if_mem_tests();
        row_col = fw::check_if_mem_row_col();
        masest = fw::check_if_mem_masest();
    });
    finish();
    EXPECT_EQ(mem, c.mem_tests);
    EXPECT_EQ(row_col, c.row_col);
    EXPECT_EQ(masest, c.masest);
}

// Subtest 1 counts as row and column for the memory test and the E-cache test alike, while subtest
// 5 matters under the memory test. Its record has a null function, which makes no difference
// because nothing calls it.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityQueries,
    testing::Values(identity_case{"memory_row_col", &mem_trec, &filter_subs[0], 1, 1, 0},
                    identity_case{"memory_subtest_5", &mem_trec, &filter_subs[4], 1, 0, 1},
                    identity_case{"memory_other_subtest", &mem_trec, &filter_subs[1], 1, 0, 0},
                    identity_case{"ecache_subtest_1", &fecache_trec, &filter_subs[0], 0, 1, 0},
                    identity_case{"expander", &other_trec, &filter_subs[5], 0, 0, 0}),
    [](const testing::TestParamInfo<identity_case>& i) { return std::string(i.param.name); });

TEST_F(Sequencer, CorrectedErrorsOfOtherTestsAreNotTheirs) {
    // Test number 201 stands for a test outside the groups asked about. This covers the answer 0;
    // a positive answer is not checked here.
    write_be(dcb_addr + fw::dcb_off::test_rec, 8, at(&other_trec));
    uint32_t answer = 9;
    begin([&] { answer = fw::check_if_mem_fecache_or_domain_adv_tests(); });
    finish();
    EXPECT_EQ(answer, 0u);
}

}  // namespace
