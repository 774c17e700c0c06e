// The trap mechanism: the entry's answers, recovery points, calls and jumps by image address,
// resets, and the ways a processor stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/harness.h"

namespace simtest {
namespace {

using TrapTest = sim_test;

TEST_F(TrapTest, RetryRepeatsTheAccessOnceTheHandlerRemovedTheCause) {
    // The default address space names no space; the handler puts 0x15 into the saved state,
    // so the repeated load reads the SRAM.
    uint64_t got = 0;
    unsigned traps = 0;
    current().trap = [&](uint32_t) {
        ++traps;
        const uint64_t tstate = fw::rdpr(fw::pr::tstate);
        // The address space identifier fills bits 24 to 31 of tstate, so the mask clears just that
        // byte and leaves the other saved bits, which the retry also restores, as they were.
        fw::wrpr(fw::pr::tstate, (tstate & ~(uint64_t{0xff} << 24)) | (uint64_t{0x15} << 24));
        return fw::trap_return::retry;
    };
    current().body = [&](unsigned) {
        fw::set_asi(0x33);
        got = fw::ldxa_asi(sram);
    };
    sim::board b(config());
    // The load is big-endian, so the two bytes at the end make 0x1234.
    const uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0x12, 0x34};
    b.write(sram, bytes, sizeof bytes);
    run(b);
    EXPECT_EQ(traps, 1u);
    EXPECT_EQ(got, 0x1234u);
    // The retry takes the register back from the saved state, so the handler's 0x15 outlives the
    // trap and the body's 0x33 is gone.
    EXPECT_EQ(b.state(0).asi, 0x15u);
}

// The handler changes nothing, so the same load traps again after each retry. The board gives up
// after a fixed number of rounds, which is what lets run return here.
TEST_F(TrapTest, RetryThatNeverSucceedsStopsTheProcessor) {
    current().trap = [](uint32_t) { return fw::trap_return::retry; };
    current().body = [](unsigned) { fw::ldxa(unclaimed, fw::asi::phys_io); };
    sim::board b(config());
    run(b);
    EXPECT_FALSE(b.running(0));
    EXPECT_EQ(b.stop_reason(0), "trap 0x32 retried 100000 times");
}

TEST_F(TrapTest, UnwindResumesTheInnermostRecoveryPointWithTwo) {
    // The functions given to recovery_call capture nothing, so they reach their results through
    // statics. A static keeps its content if the test is repeated in one process, hence the clear.
    static std::vector<std::string> log;
    log.clear();
    static uint64_t pstate_after = 0;
    static uint64_t asi_after = 0;
    current().trap = [](uint32_t) { return fw::trap_return::unwind; };
    current().body = [](unsigned) {
        const uint64_t outer = fw::recovery_call(
            [](uint64_t) -> uint64_t {
                const uint64_t inner = fw::recovery_call(
                    [](uint64_t) -> uint64_t {
                        // Interrupts and the address space register are changed before the
                        // faulting load so that the values read after the inner call can show that
                        // unwinding put both back.
                        fw::disable_interrupts();
                        fw::set_asi(fw::asi::phys_io);
                        fw::ldxa(unclaimed, fw::asi::phys_io);
                        log.push_back("inner went on");
                        return 1;
                    },
                    0);
                pstate_after = fw::rdpr(fw::pr::pstate);
                asi_after = fw::get_asi();
                log.push_back("inner " + std::to_string(inner));
                return 7;
            },
            0);
        log.push_back("outer " + std::to_string(outer));
    };
    sim::board b(config());
    run(b);
    // The missing "inner went on" shows that nothing after the faulting load ran. The outer call
    // returns its own 7, not 2, because the unwind ended at the inner recovery point.
    EXPECT_EQ(log, (std::vector<std::string>{"inner 2", "outer 7"}));
    EXPECT_EQ(pstate_after, fw::pstate::priv | fw::pstate::ie | fw::pstate::pef);
    EXPECT_EQ(asi_after, fw::asi::primary);
    EXPECT_EQ(b.stop_reason(0), "halted");
}

// The subtest would return 1 if it got past its load, so a result of 2 can only come from the
// unwind. The argument 0x12345 also shows the narrowing: its low 16 bits are 0x2345.
TEST_F(TrapTest, RecoveryCallImageUnwindsToo) {
    uint64_t result = 0;
    uint16_t aid_seen = 0;
    current().trap = [](uint32_t) { return fw::trap_return::unwind; };
    current().subtest = [&](uint16_t aid) -> uint32_t {
        aid_seen = aid;
        fw::ldxa(unclaimed, fw::asi::phys_io);
        return 1;
    };
    current().body = [&](unsigned) {
        result = fw::recovery_call_image(
            fw::image_addr(reinterpret_cast<const void*>(&test_subtest_fn)), 0x12345);
    };
    sim::board b(config());
    run(b);
    EXPECT_EQ(aid_seen, 0x2345u);  // a subtest takes a 16-bit agent id
    EXPECT_EQ(result, 2u);
}

// One way for a trap to end the processor. The image decides whether there is a trap entry at all,
// and answer matters only when there is one; reason is compared with the whole stop text.
struct stop_case {
    const char* name;
    const fw::image_desc* image;
    fw::trap_return answer;
    std::string reason;
};

TEST_F(TrapTest, TrapsWithNowhereToGoStopTheProcessor) {
    const std::vector<stop_case> cases = {
        {"no trap entry", &image_without_traps(), fw::trap_return::done,
         "trap 0x32 at tl 0 with no trap entry"},
        {"unwind outside recovery points", &test_image(), fw::trap_return::unwind,
         "trap 0x32 at tl 0 unwound with no recovery point"},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        bool went_on = false;
        current().trap = [&](uint32_t) { return c.answer; };
        current().body = [&](unsigned) {
            fw::ldxa(unclaimed, fw::asi::phys_io);
            went_on = true;
        };
        // Each case gets a fresh board, since the previous one holds a stopped processor and
        // possibly another image.
        sim::board b(config());
        run(b, {0}, *c.image);
        EXPECT_FALSE(went_on);
        EXPECT_EQ(b.stop_reason(0), c.reason);
    }
}

// The first trap raises tl from 0 to 1 and the load inside its handler raises it to 2. The handler
// is entered again for that one, but the type test keeps it from loading a third time, so both
// entries return and tl falls back to 0.
TEST_F(TrapTest, TrapInsideATrapUsesTheUpperHalfOfTheTable) {
    std::vector<std::pair<uint32_t, uint64_t>> seen;  // type, tl in the entry
    current().trap = [&](uint32_t tt) {
        seen.emplace_back(tt, fw::rdpr(fw::pr::tl));
        if (tt == fw::tt::data_access_error) {
            fw::ldxa(0, 0x33);  // a second trap, taken at tl 1
        }
        return fw::trap_return::done;
    };
    current().body = [](unsigned) { fw::ldxa(unclaimed, fw::asi::phys_io); };
    sim::board b(config());
    run(b);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint64_t>>{
                        {fw::tt::data_access_error, 1}, {fw::tt::data_access_exception, 2}}));
    // The record of level 2 is still readable after the handlers have returned.
    EXPECT_EQ(b.state(0).trap[2].tt, fw::tt::data_access_exception);
    EXPECT_EQ(b.state(0).tl, 0u);
}

TEST_F(TrapTest, CallImageEntersTheCodeWithItsArguments) {
    std::array<uint64_t, 5> args{};
    uint16_t aid = 0;
    uint64_t call_result = 0;
    uint64_t subtest_result = 0;
    std::vector<uint32_t> traps;
    // Starts at 1 so that the 0 expected at the end must have come from the call.
    uint64_t nothing = 1;
    current().call = [&](const std::array<uint64_t, 5>& a) {
        args = a;
        return uint64_t{99};
    };
    current().subtest = [&](uint16_t a) {
        aid = a;
        return uint32_t{1};
    };
    current().trap = [&](uint32_t tt) {
        traps.push_back(tt);
        return fw::trap_return::done;
    };
    sim::board b(config());
    // The image is built by hand before the board starts because the body needs the address of
    // test_call. That is also why placing, starting and running are separate steps here.
    const auto image = built(test_image());
    const uint64_t call_addr = image->symbols.at("test_call");
    current().body = [&](unsigned) {
        call_result = fw::call_image(call_addr, 1, 2, 3, 4, 5);
        subtest_result = fw::call_image(
            fw::image_addr(reinterpret_cast<const void*>(&test_subtest_fn)), 0x10007, 9, 9, 9, 9);
        nothing = fw::call_image(0x104, 0, 0, 0, 0, 0);  // inside a trap slot: no code
    };
    b.place(image, 0);
    b.start(0, fw::layout::start_slot);
    run_until_stopped(b);
    EXPECT_EQ(call_result, 99u);
    EXPECT_EQ(args, (std::array<uint64_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(subtest_result, 1u);
    EXPECT_EQ(aid, 7u);
    // Only the third call traps. Its handler answers done, and the call then returns 0 to the
    // body, which goes on.
    EXPECT_EQ(traps, std::vector<uint32_t>{fw::tt::inst_access_exception});
    EXPECT_EQ(nothing, 0u);
}

TEST_F(TrapTest, JumpImageLeavesTheFlowThroughTheRetryOfTheTrapLevel) {
    unsigned entries = 0;
    uint64_t tl = 9;
    uint64_t pstate = 0;
    uint64_t asi = 0;
    current().body = [&](unsigned) {
        // The jump enters the start slot and so this body a second time. The counter makes the
        // first pass jump and the second one record what it finds; without it the body would jump
        // forever.
        if (++entries == 1) {
            // The level must be raised before tstate is written, because tstate belongs to the
            // current trap level and level 0 has none.
            fw::wrpr(fw::pr::tl, 1);
            fw::wrpr(fw::pr::tstate, 0x80000400);  // asi 0x80, pstate privileged
            fw::jump_image(fw::layout::start_slot);
        }
        tl = fw::rdpr(fw::pr::tl);
        pstate = fw::rdpr(fw::pr::pstate);
        asi = fw::get_asi();
    };
    sim::board b(config());
    run(b);
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(tl, 0u);
    EXPECT_EQ(pstate, fw::pstate::priv);
    EXPECT_EQ(asi, fw::asi::primary);
}

// Unlike a call to such an address, a jump has no caller to return to, so the processor stops even
// though the handler answers done.
TEST_F(TrapTest, JumpToAnAddressWithoutCodeTrapsAndStops) {
    std::vector<uint32_t> traps;
    current().trap = [&](uint32_t tt) {
        traps.push_back(tt);
        return fw::trap_return::done;
    };
    current().body = [](unsigned) { fw::jump_image(0x104); };
    sim::board b(config());
    run(b);
    EXPECT_EQ(traps, std::vector<uint32_t>{fw::tt::inst_access_exception});
    EXPECT_EQ(b.stop_reason(0), "jump to 0x104 found no start point");
}

// The trap type passed to the handler equals the reset kind's number. The power-on case finds no
// entry, so the handler never runs and the register checks are skipped for it.
TEST_F(TrapTest, ResetEntersTheResetSlotOfTheTrapTable) {
    struct reset_case {
        sim::reset_kind kind;
        std::string reason;
    };
    const std::vector<reset_case> cases = {
        {sim::reset_kind::watchdog, "reset 0x2 handler returned"},
        {sim::reset_kind::software, "reset 0x4 handler returned"},
        {sim::reset_kind::power_on, "reset 0x1 with no entry at 0x7fff0004020"},
    };
    for (const reset_case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<uint32_t> traps;
        uint64_t pstate = 0;
        uint64_t tl = 0;
        current().trap = [&](uint32_t tt) {
            traps.push_back(tt);
            pstate = fw::rdpr(fw::pr::pstate);
            tl = fw::rdpr(fw::pr::tl);
            return fw::trap_return::done;
        };
        current().body = [](unsigned) {
            // The body must not end by itself, or the processor would have halted before the reset
            // arrives.
            for (;;) {
                fw::membar_sync();
            }
        };
        sim::board b(config());
        b.place(built(test_image()), 0);
        b.start(0, fw::layout::start_slot);
        b.pass(1000);
        ASSERT_TRUE(b.running(0));
        b.reset(0, c.kind);
        run_until_stopped(b);
        EXPECT_EQ(b.stop_reason(0), c.reason);
        if (c.kind != sim::reset_kind::power_on) {
            EXPECT_EQ(traps, std::vector<uint32_t>{static_cast<uint32_t>(c.kind)});
            EXPECT_EQ(pstate, 0x35u);
            EXPECT_EQ(tl, 1u);
        }
    }
}

// The endless body keeps processor 0 busy for the second start. After shutdown the processor is no
// longer running, yet a start is still refused, so a board cannot be used again.
TEST_F(TrapTest, StartRefusesWhatTheBoardCannotDo) {
    sim::board b(config());
    b.place(built(test_image()), 0);
    EXPECT_THROW(b.start(1, fw::layout::start_slot), std::invalid_argument);  // not on the board
    current().body = [](unsigned) {
        for (;;) {
            fw::membar_sync();
        }
    };
    b.start(0, fw::layout::start_slot);
    EXPECT_THROW(b.start(0, fw::layout::start_slot), std::invalid_argument);  // already running
    b.shutdown();
    EXPECT_FALSE(b.running(0));
    EXPECT_EQ(b.stop_reason(0), "shut down");
    EXPECT_THROW(b.start(0, fw::layout::start_slot), std::invalid_argument);
}

TEST_F(TrapTest, StartAtAnAddressWithoutAStartPointStops) {
    sim::board b(config());
    b.place(built(test_image()), 0);
    b.start(0, 0x40);  // a trap slot
    // The start itself does not throw for a bad address; the failure shows up as the processor's
    // stop reason.
    run_until_stopped(b);
    EXPECT_EQ(b.stop_reason(0), "no start point at 0x40");
}

}  // namespace
}  // namespace simtest
