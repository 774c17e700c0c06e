// The trap dispatch on the simulated processor: expected traps and interrupts with and without
// handlers, the unexpected paths that report and unwind to the recovery point, and the window
// entries. The trap table is a second image placed in memory; the body points tba at it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu/dump.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "images/image.h"
#include "platform/sim/image_builder.h"
#include "platform/sim/tlb.h"
#include "postdb/postdb.h"
#include "sc/big_endian.h"
#include "start/expect.h"
#include "start/post_bss.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace {

using fw::trap_return;

constexpr uint64_t trap_base = 0x800000;
constexpr uint64_t unclaimed = 0x40000000000;
constexpr uint32_t unknown_space = 0x33;  // no internal register answers: 0x30
constexpr uint64_t armed = fw::trap_flag_armed;
constexpr char event_txt[] = "    Unexpected event occurred \n";

const fw::image_header trap_header = fw::make_header({'x', 0, false});
const fw::image_desc trap_image_desc = {
    "traps",        &trap_header, nullptr, nullptr,
    fw::trap_entry, nullptr,      nullptr, fw::builtin_subtest_records};

std::shared_ptr<const sim::built_image> trap_image() {
    static const auto built =
        std::make_shared<const sim::built_image>(sim::build_image(trap_image_desc));
    return built;
}

// What the handlers of a case answer and what they saw; the processor writes these in its turn.
uint64_t handler_answer = 0;
std::vector<std::pair<uint64_t, uint64_t>> handler_calls;
// The retrying handler's access reads a virtual address the data TLB maps to memory: the
// physical spaces find nothing there, the primary space finds the cell.
constexpr uint64_t cell_va = 0x30000000000;
constexpr uint64_t cell_pa = 0x100000;

uint64_t answering_handler(uint64_t what, uint64_t arg) {
    handler_calls.emplace_back(what, arg);
    return handler_answer;
}

// Removes the cause of the trap: the access runs again with the primary address space, in
// which the cell's address is mapped memory.
uint64_t primary_space_handler(uint64_t what, uint64_t arg) {
    handler_calls.emplace_back(what, arg);
    const uint64_t tstate = fw::rdpr(fw::pr::tstate);
    fw::wrpr(fw::pr::tstate,
             (tstate & ~(uint64_t{0xff} << 24)) | (uint64_t{fw::asi::primary} << 24));
    return 1;
}

uint64_t handler_addr(fw::expect_handler h) {
    return fw::addr_of(reinterpret_cast<const void*>(h));
}

class TrapDispatch : public fwtest::fw_test {
protected:
    void SetUp() override {
        fw_test::SetUp();
        write(fwtest::dcb_addr + fw::dcb_off::error_level, {0x40});
        board().place(trap_image(), trap_base);
        handler_answer = 0;
        handler_calls.clear();
    }

    // Runs `work` on processor 0 with the trap table at trap_base.
    void run(const std::function<void()>& work) {
        body = [work] {
            fw::wrpr(fw::pr::tba, trap_base);
            work();
        };
        run_to_end();
    }

    // What the console shows from the unexpected-event report on ("" without one): the error
    // header before it is the error reporter's.
    std::string report() {
        const std::string text = published();
        const size_t at = text.find(event_txt);
        return at == std::string::npos ? "" : text.substr(at);
    }

    uint32_t test_rc() {
        return static_cast<uint32_t>(
            sc::load_be(read(fwtest::dcb_addr + fw::dcb_off::test_rc, 4).data(), 4));
    }
};

// ---- Expected traps through the general and the MMU entry.

struct provoked {
    const char* name;
    std::function<uint64_t()> access;
    uint32_t tt;
    bool general;  // through the general entry, which records the last-trap register
};

const std::vector<provoked> provocations{
    {"unclaimed_physical_address", [] { return fw::ldxa(unclaimed, fw::asi::phys_io); }, 0x32,
     true},
    {"misaligned_load", [] { return fw::lduwa(fwtest::sram + 2, fw::asi::phys_io); }, 0x34, true},
    {"debugger_entry",
     [] {
         fw::debugger_entry();
         return uint64_t{0};
     },
     0x10, true},
    {"unknown_address_space", [] { return fw::ldxa(0, unknown_space); }, 0x30, false},
    {"call_without_code", [] { return fw::call_image(0x104, 0, 0, 0, 0, 0); }, 0x08, false},
};

class AnyTrap : public TrapDispatch, public testing::WithParamInterface<provoked> {};

TEST_P(AnyTrap, IsAcceptedAndExecutionContinuesAfterIt) {
    const provoked& c = GetParam();
    uint64_t value = 1;
    uint32_t type = 0;
    uint64_t last = 0;
    uint64_t flags = 0;
    bool continued = false;
    run([&] {
        fw::reset_trap();
        fw::setup_trap(fw::expect_any_trap, 0, 0);
        value = c.access();
        continued = true;
        type = fw::get_trap_type();
        last = fw::read_last_trap();
        flags = fw::my_bss().trap_flags;
    });
    EXPECT_TRUE(continued);
    EXPECT_EQ(value, 0u);  // a load the trap ended gives 0
    EXPECT_EQ(type, c.tt);
    EXPECT_EQ(last, c.general ? c.tt : 0u);
    EXPECT_EQ(flags & armed, armed);
    EXPECT_EQ(published(), "");
}

INSTANTIATE_TEST_SUITE_P(Types, AnyTrap, testing::ValuesIn(provocations),
                         [](const auto& i) { return std::string(i.param.name); });

struct retried {
    const char* name;
    uint32_t space;  // the default space the access starts with
    uint32_t tt;
};

class RetryingHandler : public TrapDispatch, public testing::WithParamInterface<retried> {};

TEST_P(RetryingHandler, ExecutesTheAccessAgainOnceTheCauseIsGone) {
    const retried& c = GetParam();
    write_be(cell_pa, 8, 0x0123456789abcdef);
    uint64_t value = 0;
    run([&] {
        fw::stxa(0x30, fw::asi::dmmu, cell_va);  // tag access: the page, context 0
        fw::stxa(0, fw::asi::dtlb_data_in, sim::tte::valid | cell_pa);
        fw::stxa(0, fw::asi::dcu_control, 8);  // data MMU on
        fw::setup_trap(c.tt, handler_addr(primary_space_handler), 0x77);
        fw::set_asi(c.space);
        value = fw::ldxa_asi(cell_va);
        fw::stxa(0, fw::asi::dcu_control, 0);
    });
    EXPECT_EQ(value, 0x0123456789abcdefu);
    ASSERT_EQ(handler_calls.size(), 1u);
    EXPECT_EQ(handler_calls[0], (std::pair<uint64_t, uint64_t>{c.tt, 0x77}));
}

INSTANTIATE_TEST_SUITE_P(Entries, RetryingHandler,
                         testing::Values(retried{"general_bus_access", fw::asi::phys_io, 0x32},
                                         retried{"mmu_unknown_space", unknown_space, 0x30}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Unexpected traps: report, unwind to the recovery point with 2 and interrupts on.

struct unexpected_case {
    const char* name;
    std::function<void()> arm;
    std::function<void()> access;
    bool armed_after;
    size_t handler_calls;
    const char* report;  // the line the report starts with
};

// A load nothing answers is a data access error with a bus time-out logged: the access-error
// handler reports it. Other unexpected types get the unexpected-event report.
const char access_error_txt[] =
    "\tData Access Error from address 00000400.00000000. AFSR = 00001000.00000000\n";

const std::vector<unexpected_case> unexpected_cases{
    {"nothing_armed", [] {}, [] { fw::ldxa(unclaimed, fw::asi::phys_io); }, false, 0,
     access_error_txt},
    {"handler_refuses", [] { fw::setup_trap(0x32, handler_addr(answering_handler), 5); },
     [] { fw::ldxa(unclaimed, fw::asi::phys_io); }, false, 1, access_error_txt},
    {"other_type_general_entry_stays_armed", [] { fw::setup_trap(0x34, 0, 0); },
     [] { fw::ldxa(unclaimed, fw::asi::phys_io); }, true, 0, access_error_txt},
    {"other_type_mmu_entry_disarms", [] { fw::setup_trap(0x34, 0, 0); },
     [] { fw::ldxa(0, unknown_space); }, false, 0, event_txt},
    {"mmu_handler_refuses", [] { fw::setup_trap(0x30, handler_addr(answering_handler), 5); },
     [] { fw::ldxa(0, unknown_space); }, false, 1, event_txt},
};

std::function<void()> unexpected_access;

uint64_t access_in_recovery(uint64_t) {
    unexpected_access();
    return 1;
}

class UnexpectedTrap : public TrapDispatch, public testing::WithParamInterface<unexpected_case> {};

TEST_P(UnexpectedTrap, UnwindsToTheRecoveryPointWithTwoAndInterruptsEnabled) {
    const unexpected_case& c = GetParam();
    handler_answer = 2;
    unexpected_access = c.access;
    uint64_t result = 0;
    uint64_t pstate = 0;
    uint64_t flags = 0;
    run([&] {
        c.arm();
        result = fw::recovery_call(access_in_recovery, 0);
        pstate = fw::rdpr(fw::pr::pstate);
        fw::disable_interrupts();
        flags = fw::my_bss().trap_flags;
    });
    EXPECT_EQ(result, 2u);
    EXPECT_NE(pstate & fw::pstate::ie, 0u);
    EXPECT_EQ(flags & armed, c.armed_after ? armed : 0);
    EXPECT_EQ(handler_calls.size(), c.handler_calls);
    EXPECT_EQ(test_rc(), 2u);
    EXPECT_NE(published().find(c.report), std::string::npos) << published();
}

INSTANTIATE_TEST_SUITE_P(Cases, UnexpectedTrap, testing::ValuesIn(unexpected_cases),
                         [](const auto& i) { return std::string(i.param.name); });

// The report at verbosity 0x10: the event, the trap stack and the registers, the same bytes
// every run.
TEST_F(TrapDispatch, UnexpectedTrapReportShowsTheProcessorState) {
    set_verbosity(0x10);
    unexpected_access = [] { fw::ldxa(0, unknown_space); };
    run([] {
        fw::stxa(0x18, fw::asi::dmmu, 0x5a);
        fw::recovery_call(access_in_recovery, 0);
    });
    EXPECT_EQ(report(),
              "    Unexpected event occurred \n"
              " tl  tt         tstate                 tpc               tnpc\n"
              "01  30  00000000.15001400  00000000.00000020  00000000.00000024\n"
              "AFSR = 00000000.00000000\n"
              "AFAR = 00000000.00000000\n"
              "IMMU SFSR = 00000000.00000000\n"
              "DMMU SFSR = 00000000.0000005a\n"
              "DMMU SFAR = 00000000.00000000\n"
              "PState = 00000000.00000005\n"
              "Dispatch Control =00000000.00000000\n"
              "Data Cache Unit Control =00000000.00000000\n"
              "Scorvel Config. = 00000000.00000000\n"
              "EState = 00000000.00000000\n");
}

TEST_F(TrapDispatch, CheckTrapComparesTheLowEightBitsOnly) {
    uint32_t matches_30 = 0;
    uint32_t matches_130 = 1;
    run([&] {
        fw::setup_trap(fw::expect_any_trap, 0, 0);
        fw::ldxa(0, unknown_space);
        matches_30 = fw::check_trap(0x30);
        matches_130 = fw::check_trap(0x130);
    });
    EXPECT_EQ(matches_30, 1u);
    EXPECT_EQ(matches_130, 0u);
}

// A fast data-MMU miss the error handlers do not map (an I/O address) takes the MMU entry's
// unexpected path.
TEST_F(TrapDispatch, UnhandledDataMmuMissIsUnexpected) {
    trap_return end = trap_return::done;
    uint64_t flags = armed;
    run([&] {
        fw::stxa(0x30, fw::asi::dmmu, 0x40000000000);  // the missing page: tag access
        fw::setup_trap(0x68, 0, 0);
        end = fw::trap_entry(0x68);
        flags = fw::my_bss().trap_flags;
    });
    EXPECT_EQ(end, trap_return::unwind);
    EXPECT_EQ(flags & armed, 0u);
    EXPECT_EQ(test_rc(), 2u);
}

// ---- Window traps and trap instruction 1.

struct window_counters {
    uint64_t cansave, canrestore, cleanwin, otherwin;
    bool operator==(const window_counters&) const = default;
};

struct window_case {
    const char* name;
    uint32_t tt;
    window_counters before, after;
    trap_return end;
};

class WindowTrap : public TrapDispatch, public testing::WithParamInterface<window_case> {};

TEST_P(WindowTrap, KeepsTheCountersAndAnswers) {
    const window_case& c = GetParam();
    window_counters after{};
    trap_return end = trap_return::unwind;
    run([&] {
        fw::wrpr(fw::pr::cansave, c.before.cansave);
        fw::wrpr(fw::pr::canrestore, c.before.canrestore);
        fw::wrpr(fw::pr::cleanwin, c.before.cleanwin);
        fw::wrpr(fw::pr::otherwin, c.before.otherwin);
        end = fw::trap_entry(c.tt);
        after = {fw::rdpr(fw::pr::cansave), fw::rdpr(fw::pr::canrestore),
                 fw::rdpr(fw::pr::cleanwin), fw::rdpr(fw::pr::otherwin)};
    });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(after, c.after) << after.cansave << " " << after.canrestore << " " << after.cleanwin
                              << " " << after.otherwin;
}

INSTANTIATE_TEST_SUITE_P(
    Types, WindowTrap,
    testing::Values(
        window_case{"clean_window", 0x24, {0, 6, 3, 0}, {0, 6, 4, 0}, trap_return::retry},
        window_case{"clean_window_wraps", 0x24, {0, 6, 7, 0}, {0, 6, 0, 0}, trap_return::retry},
        window_case{"spill", 0x80, {0, 6, 6, 0}, {1, 5, 6, 0}, trap_return::retry},
        window_case{"spill_other_window", 0x80, {0, 4, 6, 2}, {1, 4, 6, 1}, trap_return::retry},
        window_case{"fill", 0xc0, {6, 0, 5, 0}, {5, 1, 6, 0}, trap_return::retry},
        window_case{"fill_all_clean", 0xc0, {6, 0, 7, 0}, {5, 1, 7, 0}, trap_return::retry},
        window_case{"trap_instruction_1", 0x101, {2, 3, 4, 1}, {2, 3, 4, 1}, trap_return::done}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- Interrupts: a word the processor sends itself, taken in an interrupt window.

constexpr uint64_t no_handler = ~uint64_t{0};

struct interrupt_case {
    const char* name;
    uint64_t word;
    uint32_t expected;  // 0: nothing armed
    uint64_t answer;    // the handler's answer, or no_handler
    uint64_t result;    // of the recovery call around the window
    uint32_t taken;     // get_interrupt_num afterwards
    bool armed_after;
    bool reported;
};

uint64_t interrupt_window(uint64_t) {
    fw::enable_interrupts();
    fw::membar_sync();
    fw::membar_sync();
    fw::disable_interrupts();
    return 1;
}

const std::vector<interrupt_case> interrupt_cases{
    {"loop_xcall_while_expecting_device", 0x80100, fw::expect_any_device_intr, no_handler, 2, 0,
     false, true},
    {"loop_xcall_while_expecting_xcall", 0x80100, fw::expect_any_xcall, no_handler, 1, 0x80100,
     true, false},
    {"device_while_expecting_xcall", 0x123, fw::expect_any_xcall, no_handler, 2, 0, false, true},
    {"device_without_handler", 0x123, 0x123, no_handler, 1, 0x123, true, false},
    {"device_of_another_number", 0x123, 0x124, no_handler, 2, 0, false, true},
    {"device_handler_continues", 0x123, fw::expect_any_device_intr, 0, 1, 0x123, true, false},
    {"device_handler_retries", 0x123, fw::expect_any_device_intr, 1, 1, 0x123, true, false},
    {"device_handler_refuses", 0x123, fw::expect_any_device_intr, 2, 2, 0, false, true},
    {"nothing_armed", 0x123, 0, no_handler, 2, 0, false, true},
    // Served inside the entry: the expectation stays armed and nothing counts as taken.
    {"immediate_xcall", 0x80005, fw::expect_any_xcall, no_handler, 1, 0, true, false},
};

class Interrupt : public TrapDispatch, public testing::WithParamInterface<interrupt_case> {};

TEST_P(Interrupt, EndsAsTheExpectationSays) {
    const interrupt_case& c = GetParam();
    handler_answer = c.answer;
    uint64_t result = 0;
    uint32_t taken = 0;
    uint64_t flags = 0;
    uint64_t receive = 0;
    run([&] {
        if (c.expected != 0) {
            fw::setup_interrupt(c.expected,
                                c.answer == no_handler ? 0 : handler_addr(answering_handler), 9);
        }
        fw::stxa(0x40, fw::asi::intr_dispatch, c.word);
        fw::stxa(0x70, fw::asi::intr_dispatch, 0);  // to agent id 0: this processor
        result = fw::recovery_call(interrupt_window, 0);
        fw::disable_interrupts();
        taken = fw::get_interrupt_num();
        flags = fw::my_bss().intr_flags;
        receive = fw::ldxa(0, fw::asi::intr_receive_status);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(flags & armed, c.armed_after ? armed : 0);
    EXPECT_EQ(receive, 0u) << "the receive registers stay busy";
    if (c.answer == no_handler) {
        EXPECT_TRUE(handler_calls.empty());
    } else {
        ASSERT_EQ(handler_calls.size(), 1u);
        EXPECT_EQ(handler_calls[0], (std::pair<uint64_t, uint64_t>{c.word, 9}));
    }
    EXPECT_EQ(report() != "", c.reported) << published();
    if (c.word == 0x80005) {
        EXPECT_EQ(sc::load_be(read(fwtest::dcb_addr + fw::dcb_off::subtest_rec, 8).data(), 8),
                  trap_image()->addresses.at(&fw::slave_subrec));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Interrupt, testing::ValuesIn(interrupt_cases),
                         [](const auto& i) { return std::string(i.param.name); });

// A watchpoint armed on a processor without a debugger area (its DCU control word written by
// hand) has nothing to stop in: the hit turns every watch bit off and the load completes with
// the memory's value instead of trapping again at each retry.
TEST_F(TrapDispatch, AWatchpointHitWithoutADebuggerAreaTurnsTheWatchpointsOff) {
    constexpr uint64_t watched = 0x200000;
    write_be(watched, 8, 0x1122334455667788);
    static uint64_t loaded;
    static uint64_t dcu_after;
    run([] {
        fw::debug_p[0] = 0;
        fw::stxa(fw::dmmu_pa_watch, fw::asi::dmmu, watched);
        fw::membar_sync();
        // Physical read watch (bit 24) on all eight bytes (mask bits 33..40), and a virtual
        // write watch (bit 21) on one byte (bit 25) beside it.
        const uint64_t bits = (uint64_t{1} << 24) | (uint64_t{0xff} << 33) | (uint64_t{1} << 21) |
                              (uint64_t{1} << 25);
        fw::stxa(0, fw::asi::dcu_control, fw::ldxa(0, fw::asi::dcu_control) | bits);
        fw::membar_sync();
        loaded = fw::ldx(watched);
        dcu_after = fw::ldxa(0, fw::asi::dcu_control);
    });
    EXPECT_EQ(loaded, 0x1122334455667788u);
    EXPECT_EQ(dcu_after & 0x1ffffe00000u, 0u) << std::hex << dcu_after;
    EXPECT_NE(published().find("watchpoint hit without a debugger area"), std::string::npos)
        << published();
}

TEST_F(TrapDispatch, UnexpectedInterruptNamesTheWordAndTheSender) {
    set_verbosity(0x10);
    run([] {
        fw::stxa(0x40, fw::asi::intr_dispatch, 0x2a);
        fw::stxa(0x70, fw::asi::intr_dispatch, 0);
        fw::recovery_call(interrupt_window, 0);
    });
    EXPECT_EQ(report().rfind("    Unexpected event occurred \n"
                             "Ino = 00000000.0000002a, Sender AID = 00000000.00000000\n"
                             " tl  tt ",
                             0),
              0u)
        << published();
}

// The sender's agent id: receive status bits 10:6 as id bits 9:5, bits 4:0 as they are.
TEST_F(TrapDispatch, InterruptLineTakesTheSenderFromTheReceiveStatus) {
    set_verbosity(0x10);
    run([] {
        fw::dump_ino(0x80100, 0x7df);
        fw::dump_ino(0x1, 0x5a5);
        fw::dump_ino(0x2, 0x020);
    });
    EXPECT_EQ(published(),
              "Ino = 00000000.00080100, Sender AID = 00000000.000003ff\n"
              "Ino = 00000000.00000001, Sender AID = 00000000.000002c5\n"
              "Ino = 00000000.00000002, Sender AID = 00000000.00000000\n");
}

}  // namespace
