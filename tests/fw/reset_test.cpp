// The reset path on the simulated processor: which slots lead to the reset handlers, what
// por_common leaves in the registers, the reset kind torvel_main receives, a processor without a
// saved-state area, and save_state / load_state as a pair.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "dcb/pointers.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "images/image.h"
#include "platform/sim/image_builder.h"
#include "start/post_bss.h"
#include "start/reset.h"
#include "start/save_state.h"

namespace fwtest {
namespace {

constexpr uint64_t record_addr = sram + 0x8000;
constexpr uint64_t command_addr = sram + 0x9000;
constexpr uint64_t bootbus_base = 0x7fff0000000;
constexpr int stop_turns = 100;

// What the reset image's torvel_main saw; written on the processor's thread, read between
// turns.
struct main_seen {
    unsigned calls = 0;
    uint64_t kind = ~uint64_t{0};
    uint8_t sema = 0;
};
main_seen seen;
// The saved-state and reset-command areas the reset image's start point hands the firmware.
uint64_t start_xir_p = record_addr;
uint64_t start_xir_cmd_p = command_addr;

void recording_main(uint64_t kind) {
    ++seen.calls;
    seen.kind = kind;
    seen.sema = fw::sema_zarnet;
}

// Runs from memory like an image's start point, then waits in accesses for a reset.
void idle_start() {
    fw::wrpr(fw::pr::tba, 0);
    fw::wrpr(fw::pr::pil, 7);
    fw::stxa(0, fw::asi::dcu_control, 0xf);
    const unsigned pid = sim::processor::current()->index();
    fw::xir_p[pid] = start_xir_p;
    fw::xir_cmd_p[pid] = start_xir_cmd_p;
    for (;;) {
        fw::lduba(checkpoint_addr, fw::asi::phys_io);
    }
}

const fw::image_header reset_header = fw::make_header({'x', 0, false});
const fw::image_desc reset_image = {
    "reset_test", &reset_header, idle_start,
    nullptr,      nullptr,       nullptr,
    nullptr,      nullptr,       &fw::reset_entries_of<recording_main>};

class ResetTest : public fw_test {
protected:
    void SetUp() override {
        fw_test::SetUp();
        seen = {};
        start_xir_p = record_addr;
        start_xir_cmd_p = command_addr;
    }

    // Places the reset image at 0 and, for the resets taken on the boot-bus trap table, in the
    // PROM; starts processor 0 and lets it reach its idle loop.
    void start_idle() {
        const auto img = std::make_shared<const sim::built_image>(sim::build_image(reset_image));
        board().place(img, 0);
        board().place(img, bootbus_base);
        board().start(0, fw::layout::start_slot);
        pass(1000);
        ASSERT_TRUE(running());
    }

    void reset_and_stop(sim::reset_kind kind) {
        board().reset(0, kind);
        for (int i = 0; i < stop_turns && running(); ++i) {
            pass(10000);
        }
        ASSERT_FALSE(running());
        EXPECT_EQ(board().stop_reason(0), "halted");
    }
};

TEST(ResetSlots, EveryImageLeadsTheResetSlotsToItsHandlers) {
    for (const fw::image_desc* d : fw::all_images) {
        SCOPED_TRACE(d->name);
        const sim::built_image img = sim::build_image(*d);
        ASSERT_NE(d->resets, nullptr);
        const auto at = [&](uint64_t slot) {
            const auto it = img.entries.find(slot);
            return it != img.entries.end() && std::holds_alternative<fw::start_fn>(it->second)
                       ? std::get<fw::start_fn>(it->second)
                       : nullptr;
        };
        EXPECT_EQ(at(0x4020), d->resets->poweron);
        const fw::start_fn by_kind[] = {d->resets->watchdog, d->resets->external,
                                        d->resets->software, d->resets->red_state};
        for (const uint64_t half : {uint64_t{0}, uint64_t{0x4000}}) {
            for (uint64_t kind = 2; kind <= 5; ++kind) {
                EXPECT_EQ(at(half + kind * 0x20), by_kind[kind - 2])
                    << "slot " << half + kind * 0x20;
            }
            // The slots next to them still lead to the trap entry.
            EXPECT_TRUE(std::holds_alternative<fw::trap_entry_fn>(img.entries.at(half + 0xc0)));
        }
        EXPECT_EQ(at(0x20), d->start_point);
    }
}

struct kind_case {
    sim::reset_kind kind;
    uint64_t expected;
};
const std::vector<kind_case> kinds = {{sim::reset_kind::watchdog, 2},
                                      {sim::reset_kind::externally_initiated, 3},
                                      {sim::reset_kind::software, 4},
                                      {sim::reset_kind::red_state, 5},
                                      {sim::reset_kind::power_on, 0}};

TEST_F(ResetTest, ResetKindReachesTorvelMainOnAReinitialisedProcessor) {
    for (const uint16_t model : {uint16_t{0x14}, uint16_t{0x19}}) {
        for (const kind_case& k : kinds) {
            SCOPED_TRACE(testing::Message()
                         << "model 0x" << std::hex << model << " kind " << k.expected);
            use_board(model, 1);
            seen = {};
            start_idle();
            reset_and_stop(k.kind);
            EXPECT_EQ(seen.calls, 1u);
            EXPECT_EQ(seen.kind, k.expected);
            EXPECT_EQ(seen.sema, 0xff);
            // torvel_main runs at trap level 0, privileged only, default space 0x80, on the
            // boot-bus trap table, with the window counters and the registers por_common sets.
            const sim::processor_state& st = board().state(0);
            EXPECT_EQ(st.tl, 0u);
            EXPECT_EQ(st.pstate, fw::pstate::priv);
            EXPECT_EQ(st.asi, 0x80u);
            EXPECT_EQ(st.tba, bootbus_base);
            EXPECT_EQ(st.cwp, 0u);
            EXPECT_EQ(st.cansave, 6u);
            EXPECT_EQ(st.cleanwin, 6u);
            EXPECT_EQ(st.pil, 0u);
            EXPECT_EQ(st.fprs, 4u);
            EXPECT_EQ(st.tick_compare, ~uint64_t{0});
            EXPECT_EQ(st.stick_compare, ~uint64_t{0});
            EXPECT_EQ(st.last_trap, 0u);
            uint64_t dcu = 1;
            board().cpu(0).internal_registers().read(fw::asi::dcu_control, 0, dcu);
            EXPECT_EQ(dcu, 0u);
            // Every trap level below the one main was entered through is clear.
            for (unsigned level = 2; level <= 5; ++level) {
                EXPECT_EQ(st.trap[level].tpc, 0u);
                EXPECT_EQ(st.trap[level].tstate, 0u);
            }
            // Only the power-on path saves no state.
            EXPECT_EQ(read_be(record_addr + fw::saved::state_word, 4),
                      k.kind == sim::reset_kind::power_on ? 0u : fw::saved::full_state);
        }
    }
}

TEST_F(ResetTest, WatchdogResetRecordsTheInterruptedState) {
    start_idle();
    reset_and_stop(sim::reset_kind::watchdog);
    // The registers as the idle loop left them, the trap level the reset pushed.
    EXPECT_EQ(read_be(record_addr + 0x041, 1), 7u);    // pil
    EXPECT_EQ(read_be(record_addr + 0x720, 8), 0xfu);  // data-cache-unit control
    EXPECT_EQ(read_be(record_addr + 0x038, 8), 0u);    // tba
    EXPECT_EQ(read_be(record_addr + fw::saved::tl, 1), 1u);
    EXPECT_EQ(read_be(record_addr + fw::saved::trap_stack + 0x18, 8), 2u);
    EXPECT_EQ(read_be(record_addr + fw::saved::size_word, 4), fw::saved::record_size);
    EXPECT_EQ(read_be(record_addr + fw::saved::nested_offset, 4), fw::saved::nested_section);
}

TEST_F(ResetTest, NoSavedStateAreaWritesNothingLow) {
    start_xir_p = 0;
    start_xir_cmd_p = 0;
    start_idle();
    const std::vector<uint8_t> low_before = read(0, 0x2000);
    const std::vector<uint8_t> sram_before = read(sram, 0x10000);
    for (const sim::reset_kind kind :
         {sim::reset_kind::watchdog, sim::reset_kind::externally_initiated}) {
        reset_and_stop(kind);
        EXPECT_EQ(first_change(low_before, read(0, 0x2000)), no_change);
        EXPECT_EQ(first_change(sram_before, read(sram, 0x10000)), no_change);
    }
    EXPECT_EQ(seen.calls, 2u);
    EXPECT_EQ(seen.kind, 3u);
}

// save_state and load_state as a pair: every register load_state restores comes back as the
// body set it before the save, after the body overwrote them.
struct restored {
    uint64_t pil, cansave, canrestore, cleanwin, otherwin, wstate, y, tba, primary, secondary, f2,
        fprs, tl;
};

TEST_F(ResetTest, LoadStateRestoresWhatSaveStateSaved) {
    static restored before{};
    static restored after{};
    static uint64_t primary_after_save = 1;
    static uint64_t tl_after_save = 1;
    const auto capture = [](restored& r) {
        r = {fw::rdpr(fw::pr::pil),
             fw::rdpr(fw::pr::cansave),
             fw::rdpr(fw::pr::canrestore),
             fw::rdpr(fw::pr::cleanwin),
             fw::rdpr(fw::pr::otherwin),
             fw::rdpr(fw::pr::wstate),
             fw::rd_asr(fw::asr::y),
             fw::rdpr(fw::pr::tba),
             fw::ldxa(8, fw::asi::dmmu),
             fw::ldxa(0x10, fw::asi::dmmu),
             0,
             fw::rd_asr(fw::asr::fprs),
             fw::rdpr(fw::pr::tl)};
        fw::stdfa_f2(record_addr + 0x1000);
        r.f2 = fw::ldxa(record_addr + 0x1000, fw::asi::phys_io);
    };
    const auto set_all = [](uint64_t v) {
        fw::wrpr(fw::pr::pil, v & 0xf);
        fw::wrpr(fw::pr::cansave, v & 7);
        fw::wrpr(fw::pr::canrestore, (v + 1) & 7);
        fw::wrpr(fw::pr::cleanwin, (v + 2) & 7);
        fw::wrpr(fw::pr::otherwin, (v + 3) & 7);
        fw::wrpr(fw::pr::wstate, v & 0x3f);
        fw::wr_asr(fw::asr::y, v * 0x1111);
        fw::wrpr(fw::pr::tba, v << 15);
        fw::stxa(8, fw::asi::dmmu, v + 0x10);
        fw::stxa(0x10, fw::asi::dmmu, v + 0x20);
        fw::stxa(record_addr + 0x1000, fw::asi::phys_io, v * 0x0101010101010101);
        fw::lddfa_f2(record_addr + 0x1000);
    };
    body = [&] {
        set_all(5);
        capture(before);
        fw::save_state(record_addr);
        primary_after_save = fw::ldxa(8, fw::asi::dmmu);
        tl_after_save = fw::rdpr(fw::pr::tl);
        set_all(2);
        fw::load_state(record_addr);
        capture(after);
        fw::wrpr(fw::pr::tba, 0);
    };
    run_to_end();
    EXPECT_EQ(primary_after_save, 0u);
    EXPECT_EQ(tl_after_save, 0u);
    const auto fields = [](const restored& r) {
        return std::vector<uint64_t>{r.pil,    r.cansave, r.canrestore, r.cleanwin, r.otherwin,
                                     r.wstate, r.y,       r.tba,        r.primary,  r.secondary,
                                     r.f2,     r.fprs,    r.tl};
    };
    EXPECT_EQ(fields(after), fields(before));
    EXPECT_EQ(before.f2, 0x0505050505050505u);
    EXPECT_EQ(read_be(record_addr + 0x5f0 + 8, 8), 0x0505050505050505u);
    EXPECT_EQ(read_be(record_addr + fw::saved::state_word, 4), fw::saved::full_state);
}

}  // namespace
}  // namespace fwtest
