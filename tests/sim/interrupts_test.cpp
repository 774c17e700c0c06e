// Interrupts: queued while disabled, taken at the first access after they are enabled, sent
// from one processor to another, and the SC's own interrupt line.
#include <gtest/gtest.h>

#include <vector>

#include "sim/harness.h"

namespace simtest {
namespace {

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
            fw::stxa(0, fw::asi::intr_receive_status, 0);
            got.push_back(r);
        }
        return fw::trap_return::done;
    };
    current().body = [&](unsigned) {
        fw::disable_interrupts();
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
    uint64_t status_taken = 9;
    uint64_t status_absent = 9;
    bool done = false;
    current().trap = [&](uint32_t tt) {
        if (tt == fw::tt::interrupt_vector) {
            received r;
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
            for (int i = 0; i < 100000 && !done; ++i) {
                fw::membar_sync();
            }
            return;
        }
        for (unsigned i = 0; i < 8; ++i) {
            fw::stxa(data_regs[i], fw::asi::intr_dispatch, 0xa0 + i);
        }
        fw::membar_sync();
        fw::stxa((uint64_t{1} << 14) | 0x70, fw::asi::intr_dispatch, 0);  // agent 1
        status_taken = fw::ldxa(0, fw::asi::intr_dispatch_status);
        fw::stxa((uint64_t{0x1f} << 14) | 0x70, fw::asi::intr_dispatch, 0);  // nobody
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

TEST_F(InterruptTest, UnexpectedInterruptUnwindsToTheRecoveryPoint) {
    static uint64_t result = 0;
    current().trap = [](uint32_t tt) {
        fw::stxa(0, fw::asi::intr_receive_status, 0);
        return tt == fw::tt::interrupt_vector ? fw::trap_return::unwind : fw::trap_return::done;
    };
    current().body = [](unsigned) {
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
    sim::board b(config());
    b.post_sc_interrupt(5);
    b.post_sc_interrupt(6);
    EXPECT_EQ(b.take_sc_interrupt(), 5u);
    EXPECT_EQ(b.take_sc_interrupt(), 6u);
    EXPECT_EQ(b.take_sc_interrupt(), std::nullopt);
}

}  // namespace
}  // namespace simtest
