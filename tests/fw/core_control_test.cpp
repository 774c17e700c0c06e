// Core control on the two-core models: parking and releasing a core, which core the caller is,
// whether the sibling runs; and, driven by the SC on the expander board, that parked cores make
// the SC's waits time out instead of hanging the run.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cpu/core_control.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "sc/session.h"
#include "start/identity.h"
#include "testfw/printf.h"

namespace fwtest {
namespace {

// The count is eight bytes wide in SRAM, so the test can read it with read_be while the processors
// are held at a checkpoint.
constexpr uint64_t heartbeat = sram + 0x3f80;  // the sibling's counter

// One bit for each core of the caller's chip: 1 means core 0 alone, 2 core 1 alone, 3 both.
uint64_t core_running() { return fw::ldxa(fw::core_ctl::running, fw::asi::core_control); }

// The sibling's work: a heartbeat in SRAM, for ever.
[[noreturn]] void beat() {
    for (;;) {
        // The load and the store are separate steps, so the count is right just as long as one
        // processor beats at a time, which holds for the runs in these tests.
        fw::stxa(heartbeat, fw::asi::phys_io, fw::ldxa(heartbeat, fw::asi::phys_io) + 1);
    }
}

class CoreControlTest : public fw_test {
protected:
    // Starts `others` beating, then `caller` running `work`; the caller halts when it is done.
    void run_on(unsigned caller, const std::vector<unsigned>& others, std::function<void()> work) {
        // All started processors share this one body, so it tells them apart by index. Caller and
        // work are captured by value because the body is stored in the fixture.
        body = [caller, work] {
            if (fw::get_pid() != caller) {
                beat();
            }
            work();
        };
        // The siblings are started ahead of the caller, so they are under way when its work asks
        // about them.
        for (unsigned o : others) {
            start(o);
        }
        start(caller);
        run_to_end();
    }
};

// A result of 1 means the call was accepted and 2 that it was refused.
struct park_case {
    const char* name;
    unsigned caller;
    std::function<uint32_t()> call;
    uint32_t result;
    uint64_t running_after;  // Core Running of the caller's chip after the call
};

TEST_F(CoreControlTest, ParkAndReleaseTakeTheLowByteAndNeverTheCaller) {
    // Indices 0 and 2 are cores 0 and 1 of one chip, 1 and 3 those of the other. The mask 0x102 is
    // cut to 0x02, parks core 1 and leaves Core Running at 1. The mask 4 names no core: parking
    // accepts it without effect, releasing refuses it with 2. The last case yields 0 if the park
    // fails, so this cannot pass for a successful release.
    const std::vector<park_case> cases = {
        {"core 0 parks core 1", 0, [] { return fw::cmp_park_core(2); }, 1, 1},
        {"only the low 8 bits count", 0, [] { return fw::cmp_park_core(0x102); }, 1, 1},
        {"a mask without cores parks nothing", 0, [] { return fw::cmp_park_core(0x4); }, 1, 3},
        {"core 0 does not park itself", 0, [] { return fw::cmp_park_core(1); }, 2, 3},
        {"nor both cores", 0, [] { return fw::cmp_park_core(3); }, 2, 3},
        {"core 1 does not park itself", 2, [] { return fw::cmp_park_core(0x2); }, 2, 3},
        {"core 1 parks core 0", 2, [] { return fw::cmp_park_core(1); }, 1, 2},
        {"the sibling of index 3 is core 0", 3, [] { return fw::cmp_park_other_core(); }, 1, 2},
        {"the sibling of index 1 is core 1", 1, [] { return fw::cmp_park_other_core(); }, 1, 1},
        {"a release of a running core", 0, [] { return fw::cmp_unpark_core(0x103); }, 1, 3},
        {"no core takes bit 2", 0, [] { return fw::cmp_unpark_core(0x4); }, 2, 3},
        {"park then release the sibling", 1,
         [] { return fw::cmp_park_other_core() == 1 ? fw::cmp_unpark_other_core() : 0u; }, 1, 3},
    };
    for (const park_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each case, so a core parked by one case is not still parked in the next.
        use_board(0x19, 4);
        uint32_t result = 0;
        uint64_t after = 0;
        body = [&] {
            result = c.call();
            // Read by the caller after its call. The value can be 3 although the sibling was never
            // started, so this register tells which cores are not parked, not which ones execute.
            after = core_running();
        };
        start(c.caller);
        run_to_end();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(after, c.running_after);
    }
}

TEST_F(CoreControlTest, CoreZeroIsIndexZeroOrOne) {
    struct core_case {
        uint16_t model;
        unsigned cpus;
        std::vector<uint32_t> expect;  // is_core0 of each index
    };
    // On the two-core models four processors make two chips, with both cores 0 first. On model
    // 0x14 each of the two processors is a core 0.
    for (const core_case& c : {core_case{0x19, 4, {1, 1, 0, 0}}, core_case{0x18, 4, {1, 1, 0, 0}},
                               core_case{0x14, 2, {1, 1}}}) {
        for (unsigned index = 0; index < c.cpus; ++index) {
            SCOPED_TRACE(testing::Message()
                         << "model 0x" << std::hex << c.model << " index " << index);
            use_board(c.model, c.cpus);
            // 99 is neither answer of is_core0, so a body that did not run cannot pass.
            uint32_t got = 99;
            body = [&] { got = fw::is_core0(); };
            start(index);
            run_to_end();
            EXPECT_EQ(got, c.expect[index]);
        }
    }
}

TEST_F(CoreControlTest, OtherCoreRunsOnlyWhenTheChipReportsBoth) {
    struct running_case {
        const char* name;
        unsigned caller;
        std::vector<unsigned> others;
        std::vector<uint32_t> expect;  // before the park, parked, released
    };
    // Releasing a core does not start it: a sibling that was never started reads 0 all three
    // times. With both started the readings go 1, 0, 1.
    const std::vector<running_case> cases = {
        {"sibling never started (status 1)", 0, {}, {0, 0, 0}},
        {"core 0 never started (status 2)", 2, {}, {0, 0, 0}},
        {"both cores run (status 3)", 0, {2}, {1, 0, 1}},
        {"seen from core 1", 3, {1}, {1, 0, 1}},
    };
    for (const running_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_board(0x19, 4);
        std::vector<uint32_t> got;
        // The lambda may refer to the local vector because run_on returns only after the run has
        // ended.
        run_on(c.caller, c.others, [&] {
            got.push_back(fw::cmp_other_core_running());
            fw::cmp_park_other_core();
            got.push_back(fw::cmp_other_core_running());
            fw::cmp_unpark_other_core();
            got.push_back(fw::cmp_other_core_running());
        });
        EXPECT_EQ(got, c.expect);
    }
}

TEST_F(CoreControlTest, SingleCoreModelsHaveNoCoreToParkAndTakeNoTrap) {
    for (const uint16_t model : {0x14, 0x15}) {
        SCOPED_TRACE(model);
        use_board(model, 2);
        std::vector<uint32_t> got;
        body = [&] {
            // Elements of a braced list are evaluated from left to right, so the calls run in the
            // order written. The four park and release calls answer 2, no sibling runs, and the
            // caller counts as core 0.
            got = {fw::cmp_park_core(2),         fw::cmp_unpark_core(2),
                   fw::cmp_park_other_core(),    fw::cmp_unpark_other_core(),
                   fw::cmp_other_core_running(), fw::is_core0()};
        };
        start(1);
        run_to_end();  // a trap would have stopped the processor with another reason
        EXPECT_EQ(got, (std::vector<uint32_t>{2, 2, 2, 2, 0, 1}));
    }
}

// Core 0 parks and releases its beating sibling, printing what it sees; the SC checks the beat
// at each meeting point.
struct park_run {
    std::string text;
    std::vector<uint64_t> beats;  // at checkpoint 1, 2, after the parked stretch, 3 and later
};

class ParkScenarioTest : public CoreControlTest {
protected:
    park_run park_and_release() {
        use_board(0x19, 4);
        body = [] {
            // Index 2 is the other core of the chip on which index 0 runs.
            if (fw::get_pid() == 2) {
                beat();
            }
            fw::printf("other core running: %d\n", fw::cmp_other_core_running());
            // Each checkpoint holds core 0 while the test reads the counter from outside; the
            // sibling is not held by it.
            checkpoint(1);
            fw::printf("park other core: %d\n", fw::cmp_park_other_core());
            fw::printf("other core running: %d\n", fw::cmp_other_core_running());
            checkpoint(2);
            fw::printf("unpark other core: %d\n", fw::cmp_unpark_other_core());
            fw::printf("other core running: %d\n", fw::cmp_other_core_running());
            checkpoint(3);
        };
        // The sibling goes first, because the first line printed expects it to be running already.
        start(2);
        start(0);
        park_run r;
        run_to_checkpoint(1);
        r.beats.push_back(read_be(heartbeat, 8));
        release(1);
        run_to_checkpoint(2);
        r.beats.push_back(read_be(heartbeat, 8));
        // Core 0 is still held at checkpoint 2 and the sibling is parked, so nothing should move
        // the counter during this stretch.
        pass(200000);
        r.beats.push_back(read_be(heartbeat, 8));
        release(2);
        run_to_checkpoint(3);
        r.beats.push_back(read_be(heartbeat, 8));
        // Time for the released sibling to beat again before the last reading.
        pass(10000);
        r.beats.push_back(read_be(heartbeat, 8));
        release(3);
        run_to_end();
        r.text = published();
        return r;
    }
};

TEST_F(ParkScenarioTest, ParkedSiblingStopsBeatingUntilReleasedAndRunsRepeat) {
    const park_run first = park_and_release();
    EXPECT_EQ(first.text,
              "other core running: 1\n"
              "park other core: 1\n"
              "other core running: 0\n"
              "unpark other core: 1\n"
              "other core running: 1\n");
    // Fatal, because the checks below index the five readings.
    ASSERT_EQ(first.beats.size(), 5u);
    EXPECT_GT(first.beats[0], 0u);
    // Shows that the counter was moving before the park; without this an unchanged count
    // afterwards would prove nothing.
    EXPECT_GT(first.beats[1], first.beats[0]) << "the sibling did not beat before the park";
    EXPECT_EQ(first.beats[2], first.beats[1]) << "the parked sibling beat on";
    EXPECT_GT(first.beats[4], first.beats[3]) << "the released sibling did not beat again";

    // The same scenario on a new board has to give the same counts, not merely similar ones, so
    // the simulation must interleave the processors identically each time.
    const park_run second = park_and_release();
    EXPECT_EQ(second.text, first.text);
    EXPECT_EQ(second.beats, first.beats);
}

// ---- Through the SC: the expander board's four Zelvan processors in their command loops.

constexpr uint8_t core_control_space = 0x41;

// The poke carries the register address, then the access size of 8 with the address space, then
// the value. Bits set in the value are the cores left running: 1 parks core 1 of the chip that
// executes the poke, 3 releases both, 0 stops both.
sc::command poke_core_running(uint64_t value) {
    sc::command c;
    c.code = sc::DCB_POKE;
    c.tp[0] = fw::core_ctl::running;
    c.tp[1] = sc::access_tp2(8, core_control_space);
    c.tp[2] = value;
    c.time_allowance = 1;
    return c;
}

// Keeps the default command code; it serves to find out whether a processor still takes a command
// and answers.
sc::command noop() {
    sc::command c;
    c.time_allowance = 1;
    return c;
}

// The message of the SC's wait on `cpu`, or "" when the command came back.
std::string wait_failure(sc::dcb_channel& cpu, const sc::command& c) {
    // Only the SC's own processor error is turned into text; another exception leaves this
    // function and fails the test.
    try {
        cpu.run(c);
    } catch (const sc::cpu_error& e) {
        return e.what();
    }
    return "";
}

class ParkedBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Booting happens for each test, so cores parked by one test do not carry over. The first
        // callback drops the console output, the second turns a reported problem into a test
        // failure.
        sc::boot_options options;
        s_ = sc::boot_sim(sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json"), options,
                          {[](unsigned, std::string_view) {},
                           [](unsigned cpu, const std::string& problem) {
                               ADD_FAILURE() << "cpu " << cpu << ": " << problem;
                           }});
        // Each processor must have reached its command loop first, or a later time-out could mean
        // a slow start instead of a parked core.
        for (auto& cpu : s_->cpus()) {
            cpu.wait_ready(sc::boot_allowance);
        }
    }
    sc::dcb_channel& cpu(unsigned i) { return s_->cpu(i); }

    std::unique_ptr<sc::session> s_;
};

TEST_F(ParkedBoardTest, ParkedCoreTimesOutAndAnswersOnceReleased) {
    // Processor 0 shares its chip with processor 2, so the value 1 stops processor 2 and leaves 1
    // and 3 on the other chip alone.
    ASSERT_EQ(cpu(0).run(poke_core_running(1)).test_rc, 1u);
    EXPECT_EQ(wait_failure(cpu(2), noop()), "cpu 2: heartbeat stopped");
    EXPECT_EQ(wait_failure(cpu(3), noop()), "") << "the other chip's core 1 is not parked";
    // Processor 0 has to send the release, since the parked core cannot run a poke itself.
    ASSERT_EQ(cpu(0).run(poke_core_running(3)).test_rc, 1u);
    // Released, processor 2 takes the command it was left with, then the next one.
    cpu(2).wait_ready(1);
    // An answer to a fresh command shows that the earlier time-out left the channel usable.
    EXPECT_EQ(cpu(2).run(noop()).ack, 1);
}

TEST_F(ParkedBoardTest, EveryCoreParkedLeavesTheScWaitsToTimeOut) {
    // A core that parks itself stops inside its own poke.
    EXPECT_EQ(wait_failure(cpu(0), poke_core_running(0)), "cpu 0: heartbeat stopped");
    // Core Running belongs to one chip, so it takes a poke on each: processor 0 stops 0 and 2,
    // processor 1 stops 1 and 3.
    EXPECT_EQ(wait_failure(cpu(1), poke_core_running(0)), "cpu 1: heartbeat stopped");
    // Processors 0 and 1 have already timed out once; a further command must end in the same error
    // and not wait for ever.
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wait_failure(cpu(i), noop()), "cpu " + std::to_string(i) + ": heartbeat stopped");
    }
}

}  // namespace
}  // namespace fwtest
