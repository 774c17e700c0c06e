// Interrupts: queued while disabled, taken at the first access after they are enabled, sent
// from one processor to another, and the SC's own interrupt line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/harness.h"

namespace simtest {
namespace {

// The same offsets serve the incoming words under intr_receive and the outgoing words under
// intr_dispatch. They are not evenly spaced: they skip 0x70, which the dispatch command uses, so
// step through this table and do not compute them.
constexpr uint64_t data_regs[8] = {0x40, 0x48, 0x50, 0x58, 0x60, 0x68, 0x80, 0x88};

// What the interrupt entry saw: the step of the body at the trap, the receive status and the
// incoming words; it frees the receive registers.
struct received {
    int step = -1;
    unsigned pid = 0;
    uint64_t status = 0;
    sim::interrupt_words words{};
};

using InterruptTest = sim_test;

// The interrupt is posted before the processor starts. The body keeps a step number that the trap
// callback copies, so the recorded step tells at which access the trap was taken.
TEST_F(InterruptTest, TakenOnlyOnceInterruptsAreEnabled) {
    int step = 0;
    std::vector<received> got;
    uint64_t status_after = 1;
    current().trap = [&](uint32_t tt) {
        if (tt == fw::tt::interrupt_vector) {
            received r;
            r.step = step;
            r.status = fw::ldxa(0, fw::asi::intr_receive_status);
            for (unsigned i = 0; i < 8; ++i) {
                r.words[i] = fw::ldxa(data_regs[i], fw::asi::intr_receive);
            }
            // Storing 0 frees the receive registers. It comes after the words are read, because a
            // waiting interrupt may then fill the same registers.
            fw::stxa(0, fw::asi::intr_receive_status, 0);
            got.push_back(r);
        }
        return fw::trap_return::done;
    };
    current().body = [&](unsigned) {
        fw::disable_interrupts();
        // Nineteen accesses with interrupts off. A trap taken too early would record a step from 1
        // to 19, and one taken inside the enabling call would record 20, the value the loop leaves
        // behind.
        for (step = 1; step < 20; ++step) {
            fw::membar_sync();
        }
        fw::enable_interrupts();
        step = 100;
        fw::membar_sync();  // the first access with interrupts on
        step = 101;
        fw::membar_sync();
        status_after = fw::ldxa(0, fw::asi::intr_receive_status);
    };
    sim::board b(config());
    b.post_interrupt(0, {0x80100, 1, 2, 3, 4, 5, 6, 7});
    run(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].step, 100);
    EXPECT_EQ(got[0].status, sim::interrupt_unit::receive_busy);
    EXPECT_EQ(got[0].words, (sim::interrupt_words{0x80100, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(status_after, 0u);
}

// All three are queued before the start. Each trap frees the registers, which lets the next one
// in, so the callback sees them in the order they were posted; ten accesses leave room for three
// traps.
TEST_F(InterruptTest, QueuedInterruptsFollowOneAnotherAsTheRegistersAreFreed) {
    std::vector<uint64_t> first_words;
    current().trap = [&](uint32_t tt) {
        if (tt == fw::tt::interrupt_vector) {
            first_words.push_back(fw::ldxa(0x40, fw::asi::intr_receive));
            fw::stxa(0, fw::asi::intr_receive_status, 0);
        }
        return fw::trap_return::done;
    };
    current().body = [](unsigned) {
        fw::enable_interrupts();
        for (int i = 0; i < 10; ++i) {
            fw::membar_sync();
        }
    };
    sim::board b(config());
    b.post_interrupt(0, {0x11});
    b.post_interrupt(0, {0x22});
    b.post_interrupt(0, {0x33});
    run(b);
    EXPECT_EQ(first_words, (std::vector<uint64_t>{0x11, 0x22, 0x33}));
}

TEST_F(InterruptTest, DispatchDeliversTheOutgoingWordsToTheTargetAgent) {
    std::vector<received> got;
    // The statuses start at 9, which matches neither expected outcome, so a read that did not
    // happen is noticed.
    uint64_t status_taken = 9;
    uint64_t status_absent = 9;
    bool done = false;
    current().trap = [&](uint32_t tt) {
        if (tt == fw::tt::interrupt_vector) {
            received r;
            // Read inside the trap, so it names the processor that took the interrupt and not the
            // one that sent it.
            r.pid = processor_index();
            for (unsigned i = 0; i < 8; ++i) {
                r.words[i] = fw::ldxa(data_regs[i], fw::asi::intr_receive);
            }
            fw::stxa(0, fw::asi::intr_receive_status, 0);
            got.push_back(r);
            done = true;
        }
        return fw::trap_return::done;
    };
    current().body = [&](unsigned pid) {
        if (pid == 1) {
            fw::enable_interrupts();
            // The bound lets a lost interrupt end in a failed check and not in an endless loop.
            // The flag can be a plain bool because the processors take turns.
            for (int i = 0; i < 100000 && !done; ++i) {
                fw::membar_sync();
            }
            return;
        }
        // The words must be in place before the store to the command address, since that store is
        // what sends them.
        for (unsigned i = 0; i < 8; ++i) {
            fw::stxa(data_regs[i], fw::asi::intr_dispatch, 0xa0 + i);
        }
        fw::membar_sync();
        // The first read after a dispatch finds the buffer busy, the next its outcome.
        fw::stxa((uint64_t{1} << 14) | 0x70, fw::asi::intr_dispatch, 0);  // agent 1
        EXPECT_EQ(fw::ldxa(0, fw::asi::intr_dispatch_status), sim::interrupt_unit::dispatch_busy);
        status_taken = fw::ldxa(0, fw::asi::intr_dispatch_status);
        fw::stxa((uint64_t{0x1f} << 14) | 0x70, fw::asi::intr_dispatch, 0);  // nobody
        // The result is dropped on purpose: this read finds the buffer busy, and only the next one
        // tells that nobody answered.
        fw::ldxa(0, fw::asi::intr_dispatch_status);
        status_absent = fw::ldxa(0, fw::asi::intr_dispatch_status);
    };
    sim::board b(config(0x14, 2));
    run(b, {0, 1});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].pid, 1u);
    EXPECT_EQ(got[0].words, (sim::interrupt_words{0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7}));
    EXPECT_EQ(status_taken, 0u);
    EXPECT_EQ(status_absent, sim::interrupt_unit::dispatch_nack);
}

// Dispatches from processor 0 (agent 0x2a8) to processor 1 (agent 0x0a9), which takes none
// until it is told to: the dispatch status after each, as (busy read, settled read).
struct dispatch_log {
    std::vector<std::pair<uint64_t, uint64_t>> status;
    std::vector<received> got;
};

// Sets the first word only; the other seven outgoing registers keep what they held. The command
// address packs sender, buffer and target: 0x2a8, 1 and 0x0a9 give 0x55012a4070. The value
// returned is the first status read, which shows busy, so the caller reads once more for the
// outcome.
uint64_t dispatch_to(uint64_t sender, uint64_t buffer, uint64_t target, uint64_t word0) {
    fw::stxa(0x40, fw::asi::intr_dispatch, word0);
    fw::stxa(sender << 29 | buffer << 24 | target << 14 | 0x70, fw::asi::intr_dispatch, 0);
    return fw::ldxa(0, fw::asi::intr_dispatch_status);
}

// The ids keep the rule that bit 0 is the chip: 0x2a8 is even for index 0, 0x0a9 odd for index 1.
// Both need more than five bits, so both halves of the sender field are in use.
sim::board_config two_agents() {
    sim::board_config cfg = config(0x19, 2);
    cfg.processors[0].aid = 0x2a8;
    cfg.processors[1].aid = 0x0a9;
    return cfg;
}

TEST_F(InterruptTest, ADispatchIsRefusedWhileTheTargetHoldsOneAndNamesItsSender) {
    // The callbacks capture nothing, so what they share with the test is static. It is reset here
    // because static values would survive into a repeated run of the test.
    static dispatch_log log;
    log = {};
    static bool open_up = false;
    static bool finished = false;
    open_up = false;
    finished = false;
    current().trap = [](uint32_t tt) {
        if (tt == fw::tt::interrupt_vector) {
            received r;
            r.status = fw::ldxa(0, fw::asi::intr_receive_status);
            r.words[0] = fw::ldxa(0x40, fw::asi::intr_receive);
            fw::stxa(0, fw::asi::intr_receive_status, 0);
            log.got.push_back(r);
        }
        return fw::trap_return::done;
    };
    current().body = [](unsigned pid) {
        if (pid == 1) {
            // The processors are fibers, so the barrier matters: it is the loop's one call into
            // the simulator, and without it the sender could not get its turn to set the flag.
            while (!open_up) {
                fw::membar_sync();
            }
            fw::enable_interrupts();
            while (!finished) {
                fw::membar_sync();
            }
            return;
        }
        // The sender field of the address is not what names the sender: the agent id is.
        const uint64_t busy1 = dispatch_to(0x3ff, 0, 0x0a9, 0x80101);
        log.status.push_back({busy1, fw::ldxa(0, fw::asi::intr_dispatch_status)});
        const uint64_t busy2 = dispatch_to(0x2a8, 1, 0x0a9, 0x80102);
        log.status.push_back({busy2, fw::ldxa(0, fw::asi::intr_dispatch_status)});
        // Set only after both dispatches have settled, so the second one meets a target that still
        // holds the first.
        open_up = true;
        // Gives the receiver time to take the first interrupt and free its registers; otherwise
        // the third dispatch would be refused as well.
        for (int i = 0; i < 2000; ++i) {
            fw::membar_sync();
        }
        const uint64_t busy3 = dispatch_to(0x2a8, 2, 0x0a9, 0x80103);
        log.status.push_back({busy3, fw::ldxa(0, fw::asi::intr_dispatch_status)});
        // The receiver leaves its loop once finished is set, so it first gets time to take the
        // third interrupt.
        for (int i = 0; i < 2000; ++i) {
            fw::membar_sync();
        }
        finished = true;
    };
    sim::board b(two_agents());
    run(b, {0, 1});
    // Buffer n: busy bit 2n, refused bit 2n + 1.
    ASSERT_EQ(log.status.size(), 3u);
    // Buffer 0 goes from 1 << 0 to clear, so it was taken. Buffer 1 goes from 1 << 2 to 1 << 3,
    // refused. Buffer 2 adds 1 << 4 to the 0x8 still standing, 0x18, and then only its own busy
    // bit clears.
    EXPECT_EQ(log.status[0], (std::pair<uint64_t, uint64_t>{0x1, 0x0}));
    EXPECT_EQ(log.status[1], (std::pair<uint64_t, uint64_t>{0x4, 0x8}));
    EXPECT_EQ(log.status[2], (std::pair<uint64_t, uint64_t>{0x18, 0x8}));  // buffer 1's NACK kept
    // A refused dispatch is not queued for later: the word 0x80102 does not arrive, and the sender
    // would have to send it again.
    ASSERT_EQ(log.got.size(), 2u);
    EXPECT_EQ(log.got[0].words[0], 0x80101u);
    EXPECT_EQ(log.got[1].words[0], 0x80103u);
    // 0x2a8: bits 9:5 = 0x15 in bits 10:6, bits 4:0 = 0x08; busy bit 5.
    EXPECT_EQ(log.got[0].status, 0x15u << 6 | 0x20 | 0x08);
}

// The master takes part as agent 0x3ff. The trap callback answers each interrupt by sending all
// eight words back, each increased by 1, so the reply shows that the words went through the
// processor in both directions.
TEST_F(InterruptTest, TheMasterReachesAProcessorAndTakesWhatItSends) {
    static std::vector<received> got;
    got = {};
    current().trap = [](uint32_t tt) {
        if (tt == fw::tt::interrupt_vector) {
            received r;
            r.status = fw::ldxa(0, fw::asi::intr_receive_status);
            for (unsigned i = 0; i < 8; ++i) {
                r.words[i] = fw::ldxa(data_regs[i], fw::asi::intr_receive);
            }
            fw::stxa(0, fw::asi::intr_receive_status, 0);
            got.push_back(r);
            for (unsigned i = 0; i < 8; ++i) {
                fw::stxa(data_regs[i], fw::asi::intr_dispatch, r.words[i] + 1);
            }
            fw::stxa(uint64_t{0x3ff} << 14 | 0x70, fw::asi::intr_dispatch, 0);
        }
        return fw::trap_return::done;
    };
    current().body = [](unsigned) {
        fw::enable_interrupts();
        // Keeps the processor running with interrupts on while the master sends and waits. The
        // count bounds the run, so the body needs no signal to stop.
        for (int i = 0; i < 3000; ++i) {
            fw::membar_sync();
        }
    };
    sim::board b(two_agents());
    b.place(built(test_image()), 0);
    b.start(0, 0x20);
    EXPECT_EQ(b.master_send(0x2a8, {0x80000, 1, 2, 3, 4, 5, 6, 7}),
              sim::board::dispatch_result::taken);
    EXPECT_EQ(b.master_send(0x123, {0x80000}), sim::board::dispatch_result::no_agent);
    std::optional<sim::interrupt_message> reply;
    // A reply need not be there at the first take, so it asks up to 50 times and stops at the
    // first message.
    for (int i = 0; i < 50 && !reply; ++i) {
        reply = b.master_take();
    }
    run_until_stopped(b);
    ASSERT_EQ(got.size(), 1u);
    // The mask 0x7df drops bit 5, the busy bit, and keeps the two halves of the sender: bits 10:6
    // and 4:0. For agent 0x3ff both halves are 0x1f, which gives 0x7df itself.
    EXPECT_EQ(got[0].status & 0x7df, sim::interrupt_unit::sender_field(0x3ff));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->sender, 0x2a8u);
    EXPECT_EQ(reply->words, (sim::interrupt_words{0x80001, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(b.master_take(), std::nullopt);
}

TEST_F(InterruptTest, TheMasterRefusesOnceItsInboxIsFull) {
    static std::vector<uint64_t> status;
    status = {};
    current().body = [](unsigned) {
        // The <= is deliberate: it sends one message more than the inbox holds. Nothing takes
        // messages during the run, so the last dispatch alone has to be refused.
        for (size_t i = 0; i <= sim::board::master_inbox_room; ++i) {
            dispatch_to(0, 0, 0x3ff, i);
            status.push_back(fw::ldxa(0, fw::asi::intr_dispatch_status));
        }
    };
    sim::board b(config());
    run(b);
    ASSERT_EQ(status.size(), sim::board::master_inbox_room + 1);
    EXPECT_EQ(status.front(), 0u);
    EXPECT_EQ(status.back(), sim::interrupt_unit::dispatch_nack);
    // The messages carry their own number, so this checks that those accepted are all kept, in
    // order, and that the refused one left no trace.
    for (size_t i = 0; i < sim::board::master_inbox_room; ++i) {
        EXPECT_EQ(b.master_take()->words[0], i);
    }
    EXPECT_EQ(b.master_take(), std::nullopt);
}

// The cross-call faults, seen from the master: processor 0 takes interrupts and answers each
// with its first word + 1; the master sends two.
struct fault_case {
    // Written as name=argument, split at the first equals sign; empty for a board without faults.
    const char* fault;
    size_t taken;           // of the master's two dispatches
    size_t replies;         // that reach the master
    uint16_t reply_sender;  // of the first reply
    uint64_t reply_word;    // its first word
    unsigned traps;         // interrupt traps processor 0 took
};

// Picks the name by position, so this array must follow the order of the cases below, and a new
// case needs its name at the same place. The fault texts themselves cannot serve: test names may
// not contain hyphens or equals signs.
std::string fault_case_name(const ::testing::TestParamInfo<fault_case>& i) {
    static const char* const names[] = {"healthy",      "held",       "no_ack",
                                        "wrong_sender", "wrong_task", "dispatch_stuck"};
    return names[i.index];
}

class CrossCallFaultTest : public sim_test, public ::testing::WithParamInterface<fault_case> {};

// Sends two interrupts, 0x80000 and 0x80001, and collects the replies after each. Counting
// dispatches taken, traps and replies separately shows at which stage a fault acts: the trap count
// comes from the processor, the other two from the master.
TEST_P(CrossCallFaultTest, SeenAtTheMaster) {
    const fault_case& c = GetParam();
    static unsigned traps = 0;
    traps = 0;
    current().trap = [](uint32_t tt) {
        if (tt == fw::tt::interrupt_vector) {
            ++traps;
            const uint64_t w = fw::ldxa(0x40, fw::asi::intr_receive);
            fw::stxa(0, fw::asi::intr_receive_status, 0);
            fw::stxa(0x40, fw::asi::intr_dispatch, w + 1);
            fw::stxa(uint64_t{0x3ff} << 14 | 0x70, fw::asi::intr_dispatch, 0);
        }
        return fw::trap_return::done;
    };
    static bool stop = false;
    stop = false;
    current().body = [](unsigned) {
        fw::enable_interrupts();
        // Has no bound, since the number of turns the master needs depends on the case; the test
        // ends the loop through the flag.
        while (!stop) {
            fw::membar_sync();
        }
    };
    sim::board_config cfg = two_agents();
    const std::string text = c.fault;
    if (!text.empty()) {
        const size_t eq = text.find('=');
        // For example "xcall-wrong-sender=0:0x2a9" becomes the name "xcall-wrong-sender" and the
        // argument "0:0x2a9".
        cfg.faults.push_back({text.substr(0, eq), text.substr(eq + 1)});
    }
    sim::board b(cfg);
    b.place(built(test_image()), 0);
    b.start(0, 0x20);
    size_t taken = 0;
    std::vector<sim::interrupt_message> replies;
    for (uint64_t n = 0; n < 2; ++n) {
        taken += b.master_send(0x2a8, {0x80000 + n}) == sim::board::dispatch_result::taken;
        // Taking replies between the sends also gives the processor its chance to free the receive
        // registers, which the second send needs in order to be taken.
        for (int i = 0; i < 20; ++i) {
            if (auto m = b.master_take()) {
                replies.push_back(*m);
            }
        }
    }
    // Must come before the wait: otherwise the body keeps looping until run_until_stopped gives up
    // and records a failure.
    stop = true;
    run_until_stopped(b);
    EXPECT_EQ(taken, c.taken);
    ASSERT_EQ(replies.size(), c.replies);
    if (!replies.empty()) {
        EXPECT_EQ(replies[0].sender, c.reply_sender);
        EXPECT_EQ(replies[0].words[0], c.reply_word);
    }
    EXPECT_EQ(traps, c.traps);
}

// The argument begins with the processor index, followed for two faults by a colon and the false
// sender or the bit to flip: bit 19 is 0x80000, so the reply 0x80001 arrives as 1. With no-ack and
// dispatch-stuck the processor still traps twice, but neither reply reaches the master.
INSTANTIATE_TEST_SUITE_P(
    Faults, CrossCallFaultTest,
    ::testing::Values(fault_case{"", 2, 2, 0x2a8, 0x80001, 2},
                      // Taken once, freed by the store but still busy to the master.
                      fault_case{"xcall-receive-held=0", 1, 1, 0x2a8, 0x80001, 1},
                      fault_case{"xcall-no-ack=0", 2, 0, 0, 0, 2},
                      fault_case{"xcall-wrong-sender=0:0x2a9", 2, 2, 0x2a9, 0x80001, 2},
                      fault_case{"xcall-wrong-task=0:19", 2, 2, 0x2a8, 0x80001 ^ 0x80000, 2},
                      fault_case{"xcall-dispatch-stuck=0", 2, 0, 0, 0, 2}),
    fault_case_name);

TEST_F(InterruptTest, AStuckDispatchShowsBusyForGoodAndDeliversNothing) {
    static std::vector<uint64_t> status;
    static unsigned delivered = 0;
    status.clear();
    delivered = 0;
    current().trap = [](uint32_t tt) {
        if (tt == fw::tt::interrupt_vector) {
            ++delivered;
            fw::stxa(0, fw::asi::intr_receive_status, 0);
        }
        return fw::trap_return::done;
    };
    current().body = [](unsigned pid) {
        if (pid == 1) {
            fw::enable_interrupts();
            // Processor 1 stays ready with interrupts on, so a dispatch that did get through would
            // be counted.
            for (int i = 0; i < 2000; ++i) {
                fw::membar_sync();
            }
            return;
        }
        status.push_back(dispatch_to(0x2a8, 0, 0x0a9, 0x80000));
        for (int i = 0; i < 3; ++i) {
            status.push_back(fw::ldxa(0, fw::asi::intr_dispatch_status));
        }
    };
    sim::board_config cfg = two_agents();
    cfg.faults.push_back({"xcall-dispatch-stuck", "0"});
    sim::board b(cfg);
    run(b, {0, 1});
    // Four reads in all, one inside dispatch_to and three in the loop. The parentheses make a
    // vector of four equal values; braces would list two different ones.
    EXPECT_EQ(status, (std::vector<uint64_t>(4, sim::interrupt_unit::dispatch_busy)));
    EXPECT_EQ(delivered, 0u);
}

// The board has processors 0 and 1 only. The texts name an absent processor, leave out an
// argument, add one too many, or go beyond a limit: sender 0x400 needs eleven bits, and bit 20
// lies one above the bit 19 that the fault cases use.
TEST_F(InterruptTest, CrossCallFaultArgumentsAreChecked) {
    for (const char* bad :
         {"xcall-no-ack=2", "xcall-no-ack=", "xcall-receive-held=0:1", "xcall-wrong-sender=0",
          "xcall-wrong-sender=0:0x400", "xcall-wrong-task=1:20", "xcall-wrong-task=4:3",
          "xcall-dispatch-stuck=4"}) {
        SCOPED_TRACE(bad);
        sim::board_config cfg = two_agents();
        const std::string text = bad;
        const size_t eq = text.find('=');
        cfg.faults.push_back({text.substr(0, eq), text.substr(eq + 1)});
        EXPECT_THROW(sim::board b(cfg), std::invalid_argument);
    }
}

TEST_F(InterruptTest, UnexpectedInterruptUnwindsToTheRecoveryPoint) {
    static uint64_t result = 0;
    current().trap = [](uint32_t tt) {
        // The registers are freed before the answer is given, because an unwind does not return to
        // the interrupted loop.
        fw::stxa(0, fw::asi::intr_receive_status, 0);
        return tt == fw::tt::interrupt_vector ? fw::trap_return::unwind : fw::trap_return::done;
    };
    current().body = [](unsigned) {
        // The inner loop has no exit of its own. The trap's unwind answer abandons it and makes
        // recovery_call return 2, which tells this path from the initial 0.
        result = fw::recovery_call(
            [](uint64_t) -> uint64_t {
                fw::enable_interrupts();
                for (;;) {
                    fw::membar_sync();
                }
            },
            0);
    };
    sim::board b(config());
    b.post_interrupt(0, {0x7});
    run(b);
    EXPECT_EQ(result, 2u);
}

TEST_F(InterruptTest, TheScTakesTheInterruptsPostedToItInOrder) {
    // No processor is started: posting and taking work on the board alone. Each take removes one
    // entry, and an empty queue gives nullopt.
    sim::board b(config());
    b.post_sc_interrupt(5);
    b.post_sc_interrupt(6);
    EXPECT_EQ(b.take_sc_interrupt(), 5u);
    EXPECT_EQ(b.take_sc_interrupt(), 6u);
    EXPECT_EQ(b.take_sc_interrupt(), std::nullopt);
}

}  // namespace
}  // namespace simtest
