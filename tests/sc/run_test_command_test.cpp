// The run-test and run-subtest commands of the expander image, driven through the SC's session:
// the SC places a test record and its subtests in the image's unused trap slots (types 0x180 and
// above, which the image never takes) and runs them on processor 0.
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sc/big_endian.h"
#include "sc/session.h"
#include "testfw/records.h"

#include "tests/sc/booted_board.h"

namespace {

namespace L = fw::layout;

// Image offsets of what the SC places.
constexpr uint64_t test_at = 0x3000;
constexpr uint64_t subtests_at = 0x3040;
constexpr uint64_t names_at = 0x3200;
// Addresses inside the trap table that hold no code: calling one traps.
constexpr uint64_t no_code = 0x104;
constexpr uint64_t no_code_either = 0x144;

struct placed_subtest {
    uint64_t fn;
    std::string name;
    uint16_t level;
    uint16_t flags;
};

const std::vector<placed_subtest> placed = {
    {0, "Nothing", 0x10, 0},        // no function: skipped without a word
    {no_code, "Deep", 0x20, 0},     // above the level
    {no_code, "Missing", 0x10, 0},  // traps: fails, and the list goes on
    {no_code_either, "Again", 0x10, fw::sub_last},
};

uint64_t subtest_addr(size_t i) { return subtests_at + i * L::sub_size; }

struct exp_board : booted_board {
    exp_board() : booted_board(TORVEL_SOURCE_DIR "/boards/exp.json") {
        place_records();
        // Progress messages too.
        cpu0().write(sc::dcb::verbosity_level, 0x11);
    }

    sc::dcb_channel& cpu0() { return s->cpu(0); }

    void put(uint64_t at, unsigned width, uint64_t value) {
        sc::write_be(s->port(), sc::image_base + at, width, value);
    }
    void put_string(uint64_t at, const std::string& str) {
        s->port().write(sc::image_base + at, str.c_str(), str.size() + 1);
    }

    void place_records() {
        uint64_t name = names_at;
        const auto next_name = [&](const std::string& str) {
            put_string(name, str);
            const uint64_t at = name;
            name += (str.size() + 8) / 8 * 8;
            return at;
        };
        put(test_at + L::test_name, 8, next_name("Placed test"));
        put(test_at + L::test_id, 2, 201);
        put(test_at + L::test_subtests, 8, subtests_at);
        put(test_at + L::test_time, 2, 120);
        put(test_at + L::test_level, 2, 0x10);
        put(test_at + L::test_flags, 2, fw::test_last);
        for (size_t i = 0; i < placed.size(); ++i) {
            const uint64_t at = subtest_addr(i);
            put(at + L::sub_fn, 8, placed[i].fn);
            put(at + L::sub_name, 8, next_name(placed[i].name));
            put(at + L::sub_time, 2, 30);
            put(at + L::sub_number, 1, i + 1);
            put(at + L::sub_level, 2, placed[i].level);
            put(at + L::sub_flags, 2, placed[i].flags);
        }
    }

    // The sequencer's lines of processor 0's text, all of it drained.
    std::vector<std::string> sequencer_lines() {
        s->drain();
        std::vector<std::string> out;
        std::istringstream in(text[0]);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Subtest", 0) == 0 || line.rfind("Failed", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
};

sc::command run_test(uint64_t test_rec) {
    sc::command c;
    c.code = sc::DCB_RUN_TEST;
    c.test_rec = test_rec;
    c.time_allowance = 120;
    return c;
}

const std::vector<std::string> placed_run = {
    "Subtest: Missing ", "Failed Missing", "Failed Missing", "Subtest complete: Missing",
    "Subtest: Again ",   "Failed Again",   "Failed Again",   "Subtest complete: Again"};

TEST(RunTestCommand, RunsThePlacedListAndReportsItsFailures) {
    exp_board b;
    const auto r = b.cpu0().run(run_test(test_at));
    EXPECT_EQ(r.ack, 1);
    EXPECT_EQ(r.test_rc, 2u);
    EXPECT_EQ(b.sequencer_lines(), placed_run);
    // The control block names the last subtest started.
    EXPECT_EQ(b.cpu0().read(sc::dcb::subtest_rec), subtest_addr(3));
    EXPECT_EQ(b.cpu0().read(sc::dcb::test_rec), test_at);
}

TEST(RunTestCommand, TestRecordWithoutSubtestsPasses) {
    exp_board b;
    b.put(test_at + L::test_subtests, 8, 0);
    const auto r = b.cpu0().run(run_test(test_at));
    EXPECT_EQ(r.test_rc, 1u);
    b.s->drain();
    EXPECT_EQ(b.text[0], "");
}

TEST(RunTestCommand, HeldProcessorWaitsBeforeTheSubtestUntilTheScReleasesIt) {
    exp_board b;
    b.cpu0().write(sc::dcb::tcflags, 1u << 8);
    const uint64_t shown = b.cpu0().read(sc::dcb::subtest_rec);
    ASSERT_EQ(b.cpu0().issue(run_test(test_at)), 1);
    b.s->run_for(50);
    EXPECT_EQ(b.text[0], "Subtest: Missing ");
    EXPECT_EQ(b.cpu0().read(sc::dcb::cpu_status), sc::cpu_busy);
    EXPECT_EQ(b.cpu0().read(sc::dcb::subtest_rec), shown);  // not started yet
    b.cpu0().write(sc::dcb::tcflags, 0);
    EXPECT_EQ(b.cpu0().wait_result(120), 2u);
    EXPECT_EQ(b.sequencer_lines(), placed_run);
}

// One subtest, once, without the sequencer's filtering or messages: a record without a function
// gives 0.
TEST(RunSubtestCommand, RecordWithoutFunctionGivesZero) {
    exp_board b;
    sc::command c;
    c.code = sc::DCB_RUN_SUBTEST;
    c.subtest_rec = subtest_addr(0);
    const auto r = b.cpu0().run(c);
    EXPECT_EQ(r.ack, 1);
    EXPECT_EQ(r.test_rc, 0u);
    b.s->drain();
    EXPECT_EQ(b.text[0], "");
}

}  // namespace
