// Cross-calls on a booted board: the scripted master on another board sends every task code to
// every processor while the other processors run a test, and checks each acknowledgement and
// result; an immediate task arriving in the middle of a test leaves the test passing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sc/big_endian.h"
#include "sc/session.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/table_reader.h"

#include "tests/sc/booted_board.h"

namespace {

using words = std::array<uint64_t, 8>;
constexpr uint64_t ack_bit = 1u << 20;
constexpr uint64_t unknown_bit = 1u << 21;
constexpr uint64_t reset_control = 0x7fff0800060;
constexpr uint64_t stop_stick = 0x4;
// A range of the board's first bank that no test and no image uses.
constexpr uint64_t scratch = 0x8000000;

struct xcall_board : booted_board {
    explicit xcall_board(const std::string& board = TORVEL_SOURCE_DIR "/boards/exp.json")
        : booted_board(board) {
        master = simport::master_of(s->port());
        const auto bytes = simport::host_image_bytes(s->board().image);
        tables = tables::read_tables(*bytes);
    }

    simport::xcall_master* master = nullptr;
    tables::image_tables tables;

    // The first test record of the image with subtests: every processor runs it.
    const tables::test_entry& a_test() const {
        for (const tables::phase_entry& p : tables.phases) {
            for (const tables::test_entry& t : p.tests) {
                if (!t.subtests.empty()) {
                    return t;
                }
            }
        }
        throw std::logic_error("no test record");
    }

    void start_test(unsigned cpu) {
        const tables::test_entry& t = a_test();
        sc::command c;
        c.code = sc::DCB_RUN_TEST;
        c.test_rec = t.addr;
        c.time_allowance = t.time;
        ASSERT_EQ(s->cpu(cpu).issue(c), 1u);
    }

    std::optional<simport::xcall_message> call(uint16_t aid, const words& w) {
        bool sent = false;
        for (int i = 0; i < 151 && !sent; ++i) {
            sent = master->send(aid, w) == simport::xcall_dispatch::taken;
            if (!sent) {
                s->run_for(1);
            }
        }
        EXPECT_TRUE(sent) << "refused";
        for (int i = 0; i < 2000; ++i) {
            if (auto m = master->take()) {
                return m;
            }
            s->run_for(1);
        }
        return std::nullopt;
    }

    uint64_t peek64(uint64_t pa) { return sc::read_be(s->port(), pa, 8); }
    void poke64(uint64_t pa, uint64_t v) { sc::write_be(s->port(), pa, 8, v); }
};

struct round_trip {
    words sent;
    uint64_t ack;                // expected acknowledgement word
    std::optional<uint64_t> d0;  // expected reply data word 0, when the task sets it
};

TEST(XcallScenario, EveryTaskRoundTripsOnEveryProcessorWhileTheOthersRunTests) {
    xcall_board b;
    ASSERT_NE(b.master, nullptr);
    sc::write_be(b.s->port(), reset_control, 4, stop_stick);
    for (const sc::processor_desc& p : b.s->board().processors) {
        SCOPED_TRACE("cpu " + std::to_string(p.index));
        for (const sc::processor_desc& other : b.s->board().processors) {
            if (other.index != p.index) {
                b.start_test(other.index);
            }
        }
        const uint64_t pa = scratch + 0x10000 * p.index;
        b.poke64(pa, 0xfeedface);
        for (uint64_t a = pa + 0x1000; a < pa + 0x3000; a += 0x800) {
            b.poke64(a, 0x5a5a5a5a);
        }
        const round_trip trips[] = {
            {{0x80000, 1, 2, 3, 4, 5, 6, 7}, 0x80000 | ack_bit, ~uint64_t{1}},
            {{0x80001}, 0x80001 | ack_bit, 1},
            {{0x80002, 9}, 0x80002 | unknown_bit, 9},
            {{0x80003}, 0x80003 | ack_bit, 1},
            {{0x80005, 0x4000000000}, 0x80005 | ack_bit, std::nullopt},
            {{0x80004}, 0x80004 | ack_bit, std::nullopt},
            {{0x80006}, 0x80006 | ack_bit, std::nullopt},
            {{0x80007, pa}, 0x80007 | ack_bit, 0xfeedface},
            {{0x80008, pa + 8}, 0x80008 | ack_bit, pa + 8},
            {{0x80101, pa + 0x1000, pa + 0x3000}, 0x80101 | ack_bit, pa + 0x1000},
            {{0x80113, 1, pa + 0x8000, 4, 0x77}, 0x80113 | ack_bit, 1},
            {{0x80113, 2, pa + 0x8000, 4}, 0x80113 | ack_bit, 2},
            {{0x80003}, 0x80003 | ack_bit, 1},  // every loop task so far passed
            {{0x80112, 0x100000000, 0x40}, 0x80112 | ack_bit, 0x100000000},
            {{0x80006}, 0x80006 | ack_bit, std::nullopt},
        };
        for (const round_trip& t : trips) {
            SCOPED_TRACE(testing::Message() << std::hex << "task " << t.sent[0]);
            const auto r = b.call(p.aid, t.sent);
            ASSERT_TRUE(r.has_value()) << "no acknowledgement";
            EXPECT_EQ(r->sender, p.aid);
            EXPECT_EQ(r->words[0], t.ack);
            if (t.d0) {
                EXPECT_EQ(r->words[1], *t.d0);
            }
            if (t.sent[0] == 0x80004) {
                EXPECT_GE(r->words[1], 0x4000000000u);
            }
            // A loop task: the processor is back to waiting before the next one.
            if (t.sent[0] >= 0x80100) {
                try {
                    b.s->cpu(p.index).wait_ready(120);
                } catch (const sc::cpu_error& e) {
                    FAIL() << e.what() << "\n" << b.text[p.index];
                }
            }
        }
        EXPECT_EQ(b.peek64(pa + 8), 0x12345600u + p.aid);
        // The second core of a chip leaves the cache-run tasks (the clear, the saturation) to
        // the first while that one runs, as it does here.
        const bool second_core = p.index >= 2;
        for (uint64_t a = pa + 0x1000; a < pa + 0x3000; a += 0x800) {
            EXPECT_EQ(b.peek64(a), second_core ? 0x5a5a5a5au : 0u);
        }
        // The saturation routine answers 2: in mode 2 that fails the task, and the result
        // query says so.
        EXPECT_EQ(b.call(p.aid, {0x80003})->words[1], second_core ? 1u : 2u);
        for (const sc::processor_desc& other : b.s->board().processors) {
            if (other.index != p.index) {
                EXPECT_EQ(b.s->cpu(other.index).wait_result(120), 1u) << "cpu " << other.index;
            }
        }
    }
}

TEST(XcallScenario, AnImmediateTaskInTheMiddleOfATestLeavesItPassing) {
    xcall_board b;
    const sc::processor_desc& p = b.s->board().processors[0];
    b.start_test(p.index);
    const auto status = b.call(p.aid, {0x80001});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->words[1], 2u);  // busy
    const auto echo = b.call(p.aid, {0x80000, 0xf0});
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->words[1], ~uint64_t{0xf0});
    EXPECT_EQ(b.s->cpu(p.index).wait_result(120), 1u);
}

TEST(XcallScenario, AMemoryTaskAtABadAddressFailsWithoutDisturbingTheRunningTest) {
    // Nothing answers at 1 GB on the expander board: the read and the write time out.
    constexpr uint64_t nowhere = 0x40000000;
    constexpr uint64_t time_out = uint64_t{1} << 44;
    xcall_board b;
    const sc::processor_desc& p = b.s->board().processors[1];
    b.poke64(scratch, 0xfeedface);
    for (const uint64_t task : {uint64_t{0x80007}, uint64_t{0x80008}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "task " << task);
        b.start_test(p.index);
        const auto r = b.call(p.aid, {task, nowhere});
        ASSERT_TRUE(r.has_value()) << b.text[p.index];
        EXPECT_EQ(r->words[0], task | ack_bit);
        EXPECT_EQ(r->words[1], nowhere);  // the address as it came
        // The test the task interrupted passes: the access's error is not left for it.
        EXPECT_EQ(b.s->cpu(p.index).wait_result(120), 1u) << b.text[p.index];
        const auto result = b.call(p.aid, {0x80003});
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->words[1], 2u);
        EXPECT_EQ(result->words[2] & time_out, time_out);
        // And the processor serves the next task.
        const auto good = b.call(p.aid, {0x80007, scratch});
        ASSERT_TRUE(good.has_value());
        EXPECT_EQ(good->words[1], 0xfeedfaceu);
    }
    b.s->drain();
    EXPECT_NE(b.text[p.index].find("\tSlave 1 got trap 32 at physical address 00000000.40000000\n"),
              std::string::npos)
        << b.text[p.index];
}

TEST(XcallScenario, AClearRangeOutsideMemoryIsRefusedAndNothingCleared) {
    // The expander board's banks end at 0x24000000.
    xcall_board b;
    const sc::processor_desc& p = b.s->board().processors[0];
    const uint64_t last = 0x24000000 - 0x1000;
    b.poke64(last, 0x5a5a5a5a);
    const auto r = b.call(p.aid, {0x80101, last, 0x24000000 + 0x1000});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->words[0], 0x80101 | ack_bit);
    b.s->cpu(p.index).wait_ready(120);
    EXPECT_EQ(b.peek64(last), 0x5a5a5a5au);
    EXPECT_EQ(b.call(p.aid, {0x80003})->words[1], 2u);
    b.s->drain();
    EXPECT_NE(b.text[p.index].find(
                  "\tClear range 00000000.23fff000 .. 00000000.24001000 is not all memory\n"),
              std::string::npos)
        << b.text[p.index];
}

TEST(XcallScenario, OnTheHalvexPlatformTheClearRangeEndsAtTheInstalledMemory) {
    // The caged board's processors decode no bank: its 256 MB at 0 are what its slice record
    // in the domain descriptor describes, far below the platform's end at 0x24000000000.
    constexpr uint64_t installed_end = 0x10000000;
    xcall_board b(TORVEL_SOURCE_DIR "/boards/cagedpci.json");
    const sc::processor_desc& p = b.s->board().processors[0];
    // Each clear starts from a passing test result, as after a command of the SC: the result
    // query reports what this clear left.
    const auto clear = [&](uint64_t start, uint64_t end) {
        b.s->cpu(p.index).write(sc::dcb::test_rc, 1);
        const auto r = b.call(p.aid, {0x80101, start, end});
        ASSERT_TRUE(r.has_value()) << b.text[p.index];
        EXPECT_EQ(r->words[0], 0x80101 | ack_bit);
        b.s->cpu(p.index).wait_ready(120);
    };
    b.poke64(scratch, 0x5a5a5a5a);
    b.poke64(scratch + 0x1000, 0x5a5a5a5a);
    b.poke64(installed_end - 0x1000, 0x5a5a5a5a);
    b.poke64(installed_end - 8, 0x5a5a5a5a);
    clear(scratch, scratch + 0x1000);
    EXPECT_EQ(b.peek64(scratch), 0u);
    EXPECT_EQ(b.peek64(scratch + 0x1000), 0x5a5a5a5au);
    EXPECT_EQ(b.call(p.aid, {0x80003})->words[1], 1u);
    // Up to the end of the installed memory.
    clear(installed_end - 0x1000, installed_end);
    EXPECT_EQ(b.peek64(installed_end - 0x1000), 0u);
    EXPECT_EQ(b.peek64(installed_end - 8), 0u);
    EXPECT_EQ(b.call(p.aid, {0x80003})->words[1], 1u);
    // Past it, where nothing answers, and across the platform's end: refused.
    b.poke64(installed_end - 8, 0x5a5a5a5a);
    for (const uint64_t start : {installed_end - 0x40, installed_end, uint64_t{0x23ffffff000}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "start " << start);
        clear(start, start + 0x2000);
        EXPECT_EQ(b.call(p.aid, {0x80003})->words[1], 2u);
    }
    EXPECT_EQ(b.peek64(installed_end - 8), 0x5a5a5a5au);
    // The processor serves on: an immediate task and a clear inside the memory.
    const auto echo = b.call(p.aid, {0x80000, 0xf0});
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->words[1], ~uint64_t{0xf0});
    b.poke64(scratch, 0x5a5a5a5a);
    clear(scratch, scratch + 0x40);
    EXPECT_EQ(b.peek64(scratch), 0u);
    EXPECT_EQ(b.call(p.aid, {0x80003})->words[1], 1u);
    b.s->drain();
    for (const char* refusal :
         {"\tClear range 00000000.0fffffc0 .. 00000000.10001fc0 is not all memory\n",
          "\tClear range 00000000.10000000 .. 00000000.10002000 is not all memory\n",
          "\tClear range 0000023f.fffff000 .. 00000240.00001000 is not all memory\n"}) {
        EXPECT_NE(b.text[p.index].find(refusal), std::string::npos) << b.text[p.index];
    }
}

}  // namespace

namespace {

// wait_while_slaves_busy on processor 0, through the memory call, on the expander board with
// `faults`: its result, what processor 0 printed and its cross-call failure message. The walk
// of usable cores from 0x0a8 reaches 0x0a9 only: the second cores of this model are left out
// while the first ones are good.
struct busy_wait_outcome {
    uint32_t rc = 0;
    std::string text;
    std::vector<uint8_t> message;  // code, count, the first agent id
};

busy_wait_outcome wait_for_idle(const std::vector<sc::fault_desc>& faults, int calls = 1,
                                uint32_t allowance = 600) {
    sc::boot_options options;
    options.faults = faults;
    booted_board b(TORVEL_SOURCE_DIR "/boards/exp.json", options);
    const auto fn = simport::host_image_symbol(b.s->board().image, "wait_while_slaves_busy");
    EXPECT_TRUE(fn.has_value());
    busy_wait_outcome out;
    for (int i = 0; i < calls; ++i) {
        sc::command c;
        c.code = sc::DCB_MEM_CALL;
        c.tp = {*fn, 0, 0, 0, 0, std::nullopt};
        c.time_allowance = allowance;
        out.rc = b.s->cpu(0).run(c).test_rc;
    }
    b.s->drain();
    out.text = b.text[0];
    // The message's place: entry 1 ("XCLFAIL") of processor 0's mailbox directory.
    const uint64_t mbx = b.s->sram().address("PST0MBX");
    const uint64_t at = sc::sram_base + sc::read_be(b.s->port(), mbx + 0x10 + 16 + 12, 4);
    for (unsigned i = 0; i < 4; ++i) {
        out.message.push_back(static_cast<uint8_t>(sc::read_be(b.s->port(), at + i, 1)));
    }
    return out;
}

TEST(XcallScenario, WaitingForIdleProcessorsPassesOnAHealthyBoard) {
    const busy_wait_outcome r = wait_for_idle({});
    EXPECT_EQ(r.rc, 1u) << r.text;
    EXPECT_EQ(r.message, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(XcallScenario, ASlaveAnsweringFromAnotherAgentIsReportedAndRecorded) {
    const busy_wait_outcome r = wait_for_idle({{"xcall-wrong-sender", "1:0x2a9"}});
    EXPECT_EQ(r.rc, 2u);
    EXPECT_NE(r.text.find("\tCross call came from AID 681, should have come from AID 169\n"),
              std::string::npos)
        << r.text;
    // The latest failure is the hung slave (code 7) after the wrong answers (code 3); the
    // agent is listed once.
    EXPECT_EQ(r.message, (std::vector<uint8_t>{7, 1, 0x00, 0xa9}));
}

TEST(XcallScenario, ASlaveAcknowledgingAnotherTaskIsReportedAndRecorded) {
    const busy_wait_outcome r = wait_for_idle({{"xcall-wrong-task", "1:0"}});
    EXPECT_EQ(r.rc, 2u);
    EXPECT_NE(r.text.find("\tWrong task acknowledged by AID 169\n\texpected 00000000.00180001\n"
                          "\tobserved 00000000.00180000\n\tXOR      00000000.00000001\n"),
              std::string::npos)
        << r.text;
    EXPECT_EQ(r.message, (std::vector<uint8_t>{7, 1, 0x00, 0xa9}));
}

TEST(XcallScenario, ASlaveThatNeverAcknowledgesIsReportedHungWithinTheSCsAllowance) {
    // A missing acknowledgement is a whole acknowledgement wait (about a minute of board
    // time): the walk gives up on the processor after it, inside the two minutes the SC allows
    // the command, rather than after its hundreds of status queries.
    const busy_wait_outcome r = wait_for_idle({{"xcall-no-ack", "1"}}, 1, 120);
    EXPECT_EQ(r.rc, 2u) << r.text;
    EXPECT_NE(r.text.find("\tCPU 169 did not acknowledge cross call task 00000000.00080001 "
                          "from CPU 168\n"),
              std::string::npos)
        << r.text;
    // The hung slave is the latest failure (code 7); its report is the second of the
    // command, which the error reporter does not print.
    EXPECT_EQ(r.message, (std::vector<uint8_t>{7, 1, 0x00, 0xa9}));
}

TEST(XcallScenario, ADispatchThatNeverCompletesEndsTheWaitWithinTheSCsAllowance) {
    // Processor 0's own dispatches stay busy: its first status query fails at once rather than
    // after 151 tries of a few seconds each.
    const busy_wait_outcome r = wait_for_idle({{"xcall-dispatch-stuck", "0"}}, 1, 120);
    EXPECT_EQ(r.rc, 2u) << r.text;
    EXPECT_NE(r.text.find("\tCPU 169: dispatch still busy after 65536 polls\n"), std::string::npos)
        << r.text;
    EXPECT_EQ(r.message, (std::vector<uint8_t>{1, 1, 0x00, 0xa9}));
}

TEST(XcallScenario, ASlaveThatNeverFreesItsReceiveRegisterIsRefusedAtTheNackLimit) {
    // The first walk finds it idle; its receive register stays busy after that query.
    const busy_wait_outcome r = wait_for_idle({{"xcall-receive-held", "1"}}, 2);
    EXPECT_EQ(r.rc, 2u);
    EXPECT_NE(r.text.find("\tCPU 169 exceeded Nack Limit 151 \n"), std::string::npos) << r.text;
    EXPECT_EQ(r.message, (std::vector<uint8_t>{1, 1, 0x00, 0xa9}));
}

}  // namespace
