// Resets asserted by the SC on the expander board's processors while they sit in their command
// loop: the saved-state record the reset path leaves in SRAM, the nested-reset rule, the
// externally-initiated-reset command byte and the end of the path in torvel_main.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sc/big_endian.h"
#include "sc/saved_state.h"
#include "sc/session.h"

#include "tests/sc/booted_board.h"

namespace {

constexpr uint64_t bootbus_base = 0x7fff0000000;
constexpr int stop_polls = 200;
const std::string never_here = "Never should go to here!!\n";

struct reset_board : booted_board {
    explicit reset_board(const sc::boot_options& options = {})
        : booted_board(TORVEL_SOURCE_DIR "/boards/exp.json", options) {}

    uint64_t record(unsigned cpu) {
        return s->sram().address(sc::cpu_area_key(sc::cpu_area::saved_state, cpu));
    }
    uint64_t read(uint64_t phys, unsigned width) { return sc::read_be(s->port(), phys, width); }

    // Resets the processor and lets the board run until the processor stops at the end of the
    // reset path.
    void reset(unsigned cpu, sc::reset_kind kind) {
        sc::assert_reset(*s, cpu, kind);
        for (int i = 0; i < stop_polls && s->port().cpu_running(cpu); ++i) {
            s->run_for(1);
        }
        s->drain();
        ASSERT_FALSE(s->port().cpu_running(cpu));
        EXPECT_EQ(s->port().cpu_stop_reason(cpu), "halted");
    }

    // A second reset of a processor whose first one moved its trap table to the boot-bus base
    // finds the image there, as on a board whose PROM holds it.
    void image_in_prom() { s->port().place_image("torvel_exp", bootbus_base); }
};

TEST(Reset, WatchdogResetSavesFullStateAndEndsInTorvelMain) {
    reset_board b;
    b.reset(1, sc::reset_kind::watchdog);
    const sc::saved_state st = sc::read_saved_state(*b.s, 1);
    EXPECT_EQ(st.size_word, 0xb10u);
    EXPECT_EQ(st.state_word, 0x500u);
    EXPECT_EQ(b.read(b.record(1) + 0x768, 4), 0xa50u);
    EXPECT_EQ(b.read(b.record(1) + 0x7c8, 4), 0x830u);
    EXPECT_EQ(b.read(b.record(1) + 0x830, 4), 0x100u);
    EXPECT_EQ(st.nested_count, 0u);
    EXPECT_EQ(st.nested_marker, 0u);
    EXPECT_NE(st.tick, 0u);
    // The reset was taken at trap level 0: the saved tl is the reset's own level, whose trap
    // type is the reset kind.
    EXPECT_EQ(b.read(b.record(1) + 0x040, 1), 1u);
    EXPECT_EQ(b.read(b.record(1) + 0x550 + 0x18, 8), 2u);
    EXPECT_EQ(b.text[1], never_here);
    // The other processors go on in their command loops, their records untouched.
    EXPECT_TRUE(b.s->port().cpu_running(0));
    EXPECT_EQ(sc::read_saved_state(*b.s, 0).state_word, 0u);
    EXPECT_TRUE(b.text[0].empty());
}

TEST(Reset, QuietAtLowVerbosity) {
    sc::boot_options options;
    options.settings.verbosity_level = 0;
    reset_board b(options);
    b.reset(0, sc::reset_kind::software);
    EXPECT_EQ(b.text[0], "");
    EXPECT_EQ(sc::read_saved_state(*b.s, 0).state_word, 0x500u);
}

TEST(Reset, NestedResetsKeepTheFirstState) {
    reset_board b;
    b.image_in_prom();
    b.reset(0, sc::reset_kind::watchdog);
    const sc::saved_state first = sc::read_saved_state(*b.s, 0);
    const uint64_t first_tl = b.read(b.record(0) + 0x040, 1);
    for (uint32_t n = 1; n <= 2; ++n) {
        b.reset(0, sc::reset_kind::software);
        const sc::saved_state st = sc::read_saved_state(*b.s, 0);
        EXPECT_EQ(st.state_word, 0x500u);
        EXPECT_EQ(st.tick, first.tick);
        EXPECT_EQ(b.read(b.record(0) + 0x040, 1), first_tl);
        EXPECT_EQ(st.nested_count, n);
        EXPECT_EQ(st.nested_marker, 0x100u);
        EXPECT_GT(st.nested_tick, first.tick);
        // The nested section's trap stack holds the nested reset's own level.
        EXPECT_EQ(b.read(b.record(0) + 0xa59, 1), 1u);
        EXPECT_EQ(b.read(b.record(0) + 0xa70 + 0x18, 8), 4u);
    }
    EXPECT_EQ(b.text[0], never_here + never_here + never_here);
}

TEST(Reset, SuppressedNestedRecording) {
    reset_board b;
    b.image_in_prom();
    b.reset(0, sc::reset_kind::watchdog);
    sc::write_be(b.s->port(), b.record(0) + 0xa58, 1, 1);
    const auto before = sc::read_saved_state(*b.s, 0);
    b.reset(0, sc::reset_kind::watchdog);
    const auto after = sc::read_saved_state(*b.s, 0);
    EXPECT_EQ(after.nested_count, 0u);
    EXPECT_EQ(after.nested_marker, 0u);
    EXPECT_EQ(after.nested_tick, before.nested_tick);
    EXPECT_EQ(after.tick, before.tick);
}

TEST(Reset, ClearedStateIsSavedAgain) {
    reset_board b;
    b.image_in_prom();
    b.reset(0, sc::reset_kind::watchdog);
    const auto first = sc::read_saved_state(*b.s, 0);
    sc::clear_saved_state(*b.s, 0);
    b.reset(0, sc::reset_kind::watchdog);
    const auto second = sc::read_saved_state(*b.s, 0);
    EXPECT_EQ(second.state_word, 0x500u);
    EXPECT_GT(second.tick, first.tick);
    EXPECT_EQ(second.nested_count, 0u);
    // The second reset was taken on the reset path's trap table at the boot-bus base.
    EXPECT_EQ(b.read(b.record(0) + 0x038, 8), bootbus_base);
}

TEST(Reset, ExternalResetConsumesTheCommandByte) {
    for (const uint8_t command : {uint8_t{0x5a}, uint8_t{0}, uint8_t{0xff}}) {
        SCOPED_TRACE(int{command});
        reset_board b;
        const uint64_t area = b.s->sram().address(sc::cpu_area_key(sc::cpu_area::xir_command, 2));
        sc::write_be(b.s->port(), area + 8, 1, 0x11);
        sc::write_be(b.s->port(), area + 9, 1, command);
        b.reset(2, sc::reset_kind::externally_initiated);
        EXPECT_EQ(b.read(area + 9, 1), 0u);
        EXPECT_EQ(b.read(area + 8, 1), 0x11u);
        EXPECT_EQ(sc::read_saved_state(*b.s, 2).state_word, 0x500u);
        EXPECT_EQ(b.read(b.record(2) + 0x550 + 0x18, 8), 3u);
        EXPECT_EQ(b.text[2], never_here);
    }
}

TEST(Reset, RedStateTrapClearsAlternateGlobalOne) {
    reset_board b;
    sc::write_be(b.s->port(), b.record(3) + 0x098, 8, 0x1234);
    b.reset(3, sc::reset_kind::red_state);
    EXPECT_EQ(b.read(b.record(3) + 0x098, 8), 0u);
    EXPECT_EQ(b.read(b.record(3) + 0x550 + 0x18, 8), 5u);
    EXPECT_EQ(b.text[3], never_here);
}

TEST(Reset, ProcessorWithoutBoardRefused) {
    reset_board b;
    EXPECT_THROW(sc::assert_reset(*b.s, 7, sc::reset_kind::watchdog), std::out_of_range);
}

}  // namespace
