// The SC's command protocol against a stand-in for the firmware's poll loop. The stand-in
// works from the control block's wire layout on its own, so a field the SC puts at the wrong
// offset shows up here.
#include <array>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fake_port.h"
#include "sc/dcb.h"

namespace {

constexpr uint64_t dcb_addr = 0x7fff0900400;

// One turn of the poll loop per board pass: heartbeat, command, and `ack_passes` passes later
// the acknowledgement (an immediate command runs before it is acknowledged); an accepted
// command then keeps the processor busy for `busy_passes` passes before it writes test_rc
// and polls again.
struct poll_loop {
    sc_test::fake_port& port;
    bool heartbeat_frozen = false;
    bool takes_commands = true;
    uint32_t ack_passes = 1;
    uint32_t busy_passes = 3;
    std::set<uint8_t> never_return;
    std::map<uint8_t, uint32_t> results{{0xa1, 1}, {0xa7, 2}};

    uint64_t tick = 0;
    uint32_t ack_left = 0;
    uint32_t busy_left = 0;
    uint8_t running = 0;
    bool gone = false;
    std::array<uint64_t, 8> seen{};  // tp1..tp6, test_rec, subtest_rec when the command came

    explicit poll_loop(sc_test::fake_port& p) : port(p) {
        port.put(dcb_addr + 0x05, 1, 1);
        port.on_pass = [this] { turn(); };
    }

    void turn() {
        if (gone) {
            return;
        }
        if (ack_left > 0) {
            acknowledge();
            return;
        }
        if (busy_left > 0) {
            if (--busy_left == 0) {
                port.put(dcb_addr + 0x0c, 4, results[running]);
                port.put(dcb_addr + 0x05, 1, 1);
            }
            return;
        }
        if (!heartbeat_frozen) {
            port.put(dcb_addr + 0x38, 8, ++tick * 1000);
        }
        const auto cmd = static_cast<uint8_t>(port.get(dcb_addr + 0x06, 1));
        if (cmd == 0 || !takes_commands) {
            return;
        }
        port.put(dcb_addr + 0x06, 1, 0);
        port.put(dcb_addr + 0x05, 1, 2);
        running = cmd;
        ack_left = ack_passes;
        acknowledge();
    }

    void acknowledge() {
        if (--ack_left != 0) {
            return;
        }
        const uint8_t cmd = running;
        const bool accepted = (cmd >= 0xa1 && cmd <= 0xac) || (cmd >= 0xb1 && cmd <= 0xb6);
        port.put(dcb_addr + 0x07, 1, accepted ? 1 : 2);
        if (!accepted) {
            return;  // polls on with cpu_status 2
        }
        for (unsigned i = 0; i < 6; ++i) {
            seen[i] = port.get(dcb_addr + 0x40 + 8 * i, 8);
        }
        seen[6] = port.get(dcb_addr + 0x28, 8);
        seen[7] = port.get(dcb_addr + 0x30, 8);
        if (never_return.count(cmd) != 0) {
            gone = true;
            return;
        }
        busy_left = busy_passes;
    }
};

// The fake port has no clock: every pass is 1000 accesses of 100 us, a tenth of a second of
// board time, so a polling heartbeat may stand still for 20 passes.
sc::wait_limits limits() {
    sc::wait_limits l;
    l.pass_accesses = 1000;
    l.nominal_access_ns = 100'000;
    l.alive_ns = 2'000'000'000;
    return l;
}

struct fixture : testing::Test {
    sc_test::fake_port port;
    poll_loop fw{port};
    int drains = 0;
    bool printing = false;  // the processor prints at every pass
    sc::dcb_channel cpu{port, 1, dcb_addr, limits(), [this] {
                            ++drains;
                            return printing;
                        }};

    std::string failure(const sc::command& c) {
        try {
            cpu.run(c);
            return "";
        } catch (const sc::cpu_error& e) {
            EXPECT_EQ(e.cpu(), 1u);
            return e.what();
        }
    }
};

using CommandProtocol = fixture;

struct result_case {
    uint8_t code;
    uint8_t ack;
    uint32_t test_rc;
};

class CommandResults : public fixture, public testing::WithParamInterface<result_case> {};

TEST_P(CommandResults, AcknowledgementAndResult) {
    port.put(dcb_addr + 0x0c, 4, 0x55);  // left from an earlier command
    sc::command c;
    c.code = GetParam().code;
    const auto r = cpu.run(c);
    EXPECT_EQ(r.ack, GetParam().ack);
    EXPECT_EQ(r.test_rc, GetParam().test_rc);
    EXPECT_EQ(port.get(dcb_addr + 0x06, 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, CommandResults,
                         testing::Values(result_case{0xa1, 1, 1},     // no-op passes
                                         result_case{0xa7, 1, 2},     // accepted, result 2
                                         result_case{0xb7, 2, 0x55},  // refused: rc kept
                                         result_case{0x10, 2, 0x55}));

TEST_F(CommandProtocol, ParametersAndRecordsAreInPlaceWhenTheCommandIsTaken) {
    sc::command c;
    c.code = 0xa3;
    c.tp = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
    c.test_rec = 0x7777;
    c.subtest_rec = 0x8888;
    cpu.run(c);
    EXPECT_EQ(fw.seen, (std::array<uint64_t, 8>{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666,
                                                0x7777, 0x8888}));
}

TEST_F(CommandProtocol, UnsetParametersAreLeftAlone) {
    port.put(dcb_addr + 0x48, 8, 0xabc);
    sc::command c;
    c.tp[0] = 1;
    cpu.run(c);
    EXPECT_EQ(fw.seen[1], 0xabcu);
}

// After a refusal the loop polls on with cpu_status 2; the next command must still go out.
TEST_F(CommandProtocol, CommandAfterARefusalRuns) {
    sc::command bad;
    bad.code = 0xb8;
    EXPECT_EQ(cpu.run(bad).ack, 2);
    EXPECT_EQ(cpu.run(sc::command{}).test_rc, 1u);
}

// The command byte is back to 0 a while before the acknowledgement comes; the refusal left
// from the last command must not be taken for this one's answer.
TEST_F(CommandProtocol, ANewAcknowledgementIsAwaitedNotTheLastOne) {
    port.put(dcb_addr + 0x07, 1, 2);
    fw.ack_passes = 5;
    const auto r = cpu.run(sc::command{});
    EXPECT_EQ(r.ack, 1);
    EXPECT_EQ(r.test_rc, 1u);
}

TEST_F(CommandProtocol, IssueReturnsAfterTheAcknowledgement) {
    fw.never_return = {0xa6};
    sc::command c;
    c.code = 0xa6;
    c.tp[0] = 0x100000;
    EXPECT_EQ(cpu.issue(c), 1);
    EXPECT_EQ(fw.seen[0], 0x100000u);
}

TEST_F(CommandProtocol, HeartbeatThatStopsWhilePollingEndsTheWait) {
    fw.heartbeat_frozen = true;
    fw.takes_commands = false;
    EXPECT_EQ(failure(sc::command{}), "cpu 1: heartbeat stopped");
    EXPECT_LE(port.passes, 22u);
}

struct busy_case {
    uint32_t busy_passes;
    uint32_t allowance;  // seconds at 10 polls a second
    bool completes;
};

class BusyCommand : public fixture, public testing::WithParamInterface<busy_case> {};

// While busy the heartbeat stands still for as long as the command's allowance permits.
TEST_P(BusyCommand, MayStayStillForItsAllowance) {
    fw.busy_passes = GetParam().busy_passes;
    sc::command c;
    c.time_allowance = GetParam().allowance;
    EXPECT_EQ(failure(c), GetParam().completes ? "" : "cpu 1: heartbeat stopped");
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyCommand,
                         testing::Values(busy_case{50, 6, true}, busy_case{50, 120, true},
                                         busy_case{50, 4, false}, busy_case{2000, 120, false}));

// A processor that prints while it works is alive, however long its heartbeat stands still;
// its command still ends at the allowance.
TEST_F(CommandProtocol, PrintingProcessorIsNotTakenForAHungOne) {
    fw.busy_passes = 2000;
    printing = true;
    EXPECT_EQ(failure(sc::command{}), "cpu 1: no answer within 4 s");
    EXPECT_LE(port.passes, 4 * 10 + 20 + 3u);
}

// Progress the caller counts (a loop pass) restarts the allowance: 20 s of work in steps of
// 1 s completes within an allowance of 4 s.
TEST_F(CommandProtocol, ReportedProgressRestartsTheAllowance) {
    fw.busy_passes = 200;
    unsigned calls = 0;
    const auto r = cpu.run(sc::command{}, [&] { return ++calls % 10 == 0; });
    EXPECT_EQ(r.test_rc, 1u);
    fw.busy_passes = 200;
    EXPECT_EQ(failure(sc::command{}), "cpu 1: heartbeat stopped");
}

// With a clock of its own the port's time decides, not the number of passes: at a second of
// board time per pass a polling heartbeat that stands still is given two passes.
TEST_F(CommandProtocol, TimeOutsFollowThePortsClock) {
    port.ns_per_pass = 1'000'000'000;
    fw.heartbeat_frozen = true;
    fw.takes_commands = false;
    EXPECT_EQ(failure(sc::command{}), "cpu 1: heartbeat stopped");
    EXPECT_LE(port.passes, 3u);
}

TEST_F(CommandProtocol, StoppedProcessorEndsTheWaitWithItsReason) {
    port.running = false;
    port.stop_reason = "unexpected trap 0x34";
    EXPECT_EQ(failure(sc::command{}), "cpu 1: stopped: unexpected trap 0x34");
    EXPECT_EQ(port.passes, 0u);
}

TEST_F(CommandProtocol, PollingProcessorThatNeverTakesTheCommand) {
    fw.takes_commands = false;
    EXPECT_EQ(failure(sc::command{}), "cpu 1: no answer within 4 s");
}

TEST_F(CommandProtocol, ConsolesAreDrainedWhileWaiting) {
    fw.busy_passes = 10;
    cpu.run(sc::command{});
    EXPECT_GE(drains, 10);
    EXPECT_EQ(static_cast<uint64_t>(drains), port.passes);
}

TEST(RunSettings, EachLandsInItsField) {
    sc_test::fake_port port;
    sc::dcb_channel cpu{port, 0, dcb_addr, limits(), [] { return false; }};
    sc::run_settings s;
    s.diag_level = 0x11;
    s.verbosity_level = 0x22;
    s.error_level = 0x33;
    s.tcflags = 0x44444444;
    s.diag_pv = 0x55555555;
    s.platform = 0x66;
    s.aid = 0x3a7;
    s.testee_aid = 0x2b8;
    s.isrm_bd_num = 0x99;
    s.isrm_bd_type = 0xaa;
    s.ostrel_features = 0xbbbbbbbbbbbbbbbb;
    s.mem_slice = 0xcccccccc;
    s.mem_mbytes = 0xdddddddd;
    cpu.write_settings(s);
    const struct {
        uint32_t offset;
        unsigned width;
        uint64_t value;
    } fields[] = {
        {0x10, 1, 0x11},
        {0x11, 1, 0x22},
        {0x12, 1, 0x33},
        {0x14, 4, 0x44444444},
        {0x18, 4, 0x55555555},
        {0x85, 1, 0x66},
        {0x76, 2, 0x3a7},
        {0x8c, 2, 0x2b8},
        {0x88, 1, 0x99},
        {0x89, 1, 0xaa},
        {0x90, 8, 0xbbbbbbbbbbbbbbbb},
        {0x98, 4, 0xcccccccc},
        {0x9c, 4, 0xdddddddd},
    };
    std::set<uint32_t> covered;
    for (const auto& f : fields) {
        EXPECT_EQ(port.get(dcb_addr + f.offset, f.width), f.value) << std::hex << f.offset;
        for (uint32_t i = 0; i < f.width; ++i) {
            covered.insert(f.offset + i);
        }
    }
    for (uint32_t off = 0; off < 0x100; ++off) {
        if (covered.count(off) == 0) {
            EXPECT_EQ(port.byte(dcb_addr + off), 0) << "a setting landed at " << std::hex << off;
        }
    }
}

}  // namespace
