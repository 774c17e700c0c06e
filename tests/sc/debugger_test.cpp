// The debugger under SC control on the expander board: command 0xab, breakpoints, save/restore
// breakpoints, watchpoints and trap watches each stop processor 0, the SC reads and changes the
// saved state, and the program goes on with the change in force; deleted, each kind leaves the
// program running as before.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sc/big_endian.h"
#include "sc/debugger.h"
#include "sc/session.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/table_reader.h"

#include "tests/sc/booted_board.h"

namespace {

constexpr uint8_t asi_phys_io = 0x15;
constexpr uint8_t asi_phys_le = 0x1d;
constexpr uint8_t asi_primary = 0x80;
constexpr uint64_t illegal_instruction = 0x10;
constexpr uint64_t sram = 0x7fff0900000;
constexpr uint64_t unclaimed = 0x7fff0a00000;  // past the SRAM: nothing answers
constexpr uint64_t watched = 0x200000;         // board memory the tests watch

sc::command of_code(uint8_t code) {
    sc::command c;
    c.code = code;
    return c;
}

struct debug_board : booted_board {
    sc::debugger dbg;
    debug_board() : booted_board(TORVEL_SOURCE_DIR "/boards/exp.json"), dbg(*s, 0) {}

    uint64_t field(const char* name) { return dbg.read_field(*sc::find_state_field(name)); }
    void set_field(const char* name, uint64_t v) {
        dbg.write_field(*sc::find_state_field(name), v);
    }
    sc::debug_stop peek(uint64_t addr, uint8_t size, uint8_t asi) {
        sc::command c;
        c.code = sc::DCB_PEEK;
        c.tp[0] = addr;
        c.tp[1] = sc::access_tp2(size, asi);
        return dbg.run(c);
    }
    uint64_t tp3() { return s->cpu(0).read(sc::dcb::tp[2]); }
    sc::debug_stop run_subtest(uint64_t rec) {
        sc::command c;
        c.code = sc::DCB_RUN_SUBTEST;
        c.subtest_rec = rec;
        c.time_allowance = 30;
        return dbg.run(c);
    }
    std::vector<uint8_t> record_bytes() {
        std::vector<uint8_t> b(0xb10);
        s->port().read(dbg.record(), b.data(), b.size());
        return b;
    }
};

// The first subtest of the expander image's test 201.
tables::subtest_entry pellux_subtest() {
    const auto t = tables::read_tables(*simport::host_image_bytes("torvel_exp"));
    for (const auto& p : t.phases) {
        for (const auto& test : p.tests) {
            if (test.id == 201 && !test.subtests.empty()) {
                return test.subtests[0];
            }
        }
    }
    throw std::logic_error("the expander image has no test 201");
}

TEST(Debugger, EntryCommandStopsAndComesBackWithResultOne) {
    debug_board b;
    const sc::debug_stop st = b.dbg.enter();
    ASSERT_TRUE(st.stopped);
    EXPECT_EQ(st.tt, illegal_instruction);
    EXPECT_EQ(st.tl, 1u);
    EXPECT_NE(st.tpc, 0u);
    EXPECT_EQ(b.field("tl"), 1u);
    // The entry instruction is where the trap says.
    EXPECT_EQ(sc::read_be(b.s->port(), st.tpc, 4), 0xfffu);
    // While stopped the monitor serves commands.
    EXPECT_EQ(b.peek(sram, 8, asi_phys_io).stopped, true);
    EXPECT_EQ(b.tp3(), 0x544f435352414d00u);  // "TOCSRAM"
    const sc::debug_stop back = b.dbg.resume();
    EXPECT_FALSE(back.stopped);
    EXPECT_EQ(back.test_rc, 1u);
    EXPECT_EQ(b.s->cpu(0).run(of_code(sc::DCB_NOOP)).test_rc, 1u);
}

// A register the SC changes in the record is the processor's once it goes on: the next stop
// saves it as the SC left it.
TEST(Debugger, AChangedRegisterStaysInForce) {
    debug_board b;
    ASSERT_TRUE(b.dbg.enter().stopped);
    const uint64_t y = b.field("y");
    b.set_field("y", y ^ 0x5a5a1234);
    b.set_field("pil", 7);
    ASSERT_FALSE(b.dbg.resume().stopped);
    ASSERT_TRUE(b.dbg.enter().stopped);
    EXPECT_EQ(b.field("y"), y ^ 0x5a5a1234);
    EXPECT_EQ(b.field("pil"), 7u);
    b.set_field("pil", 0);
    EXPECT_FALSE(b.dbg.resume().stopped);
}

TEST(Debugger, BreakpointStopsAtTheFunctionAndDeletingItRestoresNormalRunning) {
    const auto sub = pellux_subtest();
    debug_board b;
    const sc::debug_stop plain = b.run_subtest(sub.addr);
    ASSERT_FALSE(plain.stopped);
    const uint32_t expected_rc = plain.test_rc;

    ASSERT_TRUE(b.dbg.enter().stopped);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_ibp, sub.fn), 0);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_ibp, sub.fn), -1) << "twice";
    const auto t = b.dbg.tables();
    EXPECT_EQ(t.breakpoints, std::vector<uint64_t>{sub.fn});
    EXPECT_EQ(t.ibp_value >> 32, 0xffffffffu);
    ASSERT_FALSE(b.dbg.resume().stopped);

    const sc::debug_stop hit = b.run_subtest(sub.addr);
    ASSERT_TRUE(hit.stopped);
    EXPECT_EQ(hit.tt, illegal_instruction);
    EXPECT_EQ(hit.tpc, sub.fn);
    const uint64_t y = b.field("y");
    b.set_field("y", y + 0x1111);
    const sc::debug_stop done = b.dbg.resume();
    EXPECT_FALSE(done.stopped);
    EXPECT_EQ(done.test_rc, expected_rc) << "the subtest ran once to its end";

    ASSERT_TRUE(b.dbg.enter().stopped);
    EXPECT_EQ(b.field("y"), y + 0x1111);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::del_ibp, sub.fn), 0);
    EXPECT_EQ(b.dbg.tables().ibp_value, 0u);
    ASSERT_FALSE(b.dbg.resume().stopped);
    const sc::debug_stop again = b.run_subtest(sub.addr);
    EXPECT_FALSE(again.stopped);
    EXPECT_EQ(again.test_rc, expected_rc);
}

// The host's code entries begin with their `save`: while save/restore breakpoints exist every
// one of them traps, and the one in the table stops.
TEST(Debugger, SaveRestoreBreakpointStopsAndItsDeletionLeavesNormalWindows) {
    const auto sub = pellux_subtest();
    debug_board b;
    const uint32_t expected_rc = b.run_subtest(sub.addr).test_rc;
    ASSERT_TRUE(b.dbg.enter().stopped);
    const uint64_t cansave = b.field("cansave");
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_srbp, sub.fn), 0);
    ASSERT_FALSE(b.dbg.resume().stopped);

    const sc::debug_stop hit = b.run_subtest(sub.addr);
    ASSERT_TRUE(hit.stopped);
    EXPECT_EQ(hit.tt & ~uint64_t{0x1c}, 0xa0u) << "a spill trap of the other windows";
    EXPECT_EQ(hit.tpc, sub.fn);
    // The record holds the real window counters, not those of the window-trap mode.
    EXPECT_EQ(b.field("otherwin"), 0u);
    EXPECT_EQ(b.field("cansave"), cansave);
    const uint64_t y = b.field("y");
    b.set_field("y", y ^ 0xff00);
    // The last save/restore breakpoint deleted during the stop: the save executes normally.
    EXPECT_EQ(b.dbg.request(sc::dbg_op::del_srbp, sub.fn), 0);
    const sc::debug_stop done = b.dbg.resume();
    EXPECT_FALSE(done.stopped);
    EXPECT_EQ(done.test_rc, expected_rc);

    ASSERT_TRUE(b.dbg.enter().stopped);
    EXPECT_EQ(b.field("y"), y ^ 0xff00);
    EXPECT_EQ(b.field("otherwin"), 0u);
    ASSERT_FALSE(b.dbg.resume().stopped);
    EXPECT_FALSE(b.run_subtest(sub.addr).stopped);
}

struct watch_case {
    const char* what;
    uint64_t physical;
    uint8_t asi;
};

class Watchpoint : public testing::TestWithParam<watch_case> {};

// A peek of the watched doubleword stops; the SC turns the trapped load's address space to the
// little-endian one in the saved trap state, and the load completes once with that change, the
// watchpoint off; the next peek stops again; deleted, the watchpoint lets peeks through.
TEST_P(Watchpoint, StopsTheAccessThatCompletesOnceWithTheChange) {
    const watch_case& c = GetParam();
    debug_board b;
    const uint64_t value = 0x0123456789abcdef;
    sc::write_be(b.s->port(), watched, 8, value);
    ASSERT_TRUE(b.dbg.enter().stopped);
    const uint64_t rw_read = 2;
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_wpt, c.physical, watched, 0xff | rw_read << 8), 0);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_wpt, c.physical, watched, 0xff | rw_read << 8), -1);
    ASSERT_FALSE(b.dbg.resume().stopped);

    const sc::debug_stop hit = b.peek(watched, 8, c.asi);
    ASSERT_TRUE(hit.stopped);
    EXPECT_EQ(hit.tt, c.physical != 0 ? 0x61u : 0x62u);
    const uint64_t tstate = b.field("tstate1");
    EXPECT_EQ((tstate >> 24) & 0xff, c.asi);
    b.set_field("tstate1", (tstate & ~(uint64_t{0xff} << 24)) | uint64_t{asi_phys_le} << 24);
    const sc::debug_stop done = b.dbg.resume();
    EXPECT_FALSE(done.stopped);
    EXPECT_EQ(done.test_rc, 1u);
    EXPECT_EQ(b.tp3(), 0xefcdab8967452301u) << "the load went through the changed space";

    EXPECT_TRUE(b.peek(watched, 8, c.asi).stopped) << "the next access stops again";
    EXPECT_EQ(b.dbg.request(sc::dbg_op::del_wpt, c.physical), 0);
    ASSERT_FALSE(b.dbg.resume().stopped);
    EXPECT_EQ(b.tp3(), value);
    const sc::debug_stop free_run = b.peek(watched, 8, c.asi);
    EXPECT_FALSE(free_run.stopped);
    EXPECT_EQ(b.tp3(), value);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Watchpoint,
                         testing::Values(watch_case{"physical", 1, asi_phys_io},
                                         watch_case{"virtual", 0, asi_primary}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Debugger, WatchpointByteMaskAndDirection) {
    debug_board b;
    ASSERT_TRUE(b.dbg.enter().stopped);
    // Bytes 4 ... 7 of the doubleword, stores only.
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_wpt, 1, watched, 0x0f | 1 << 8), 0);
    ASSERT_FALSE(b.dbg.resume().stopped);
    EXPECT_FALSE(b.peek(watched, 8, asi_phys_io).stopped) << "a load";
    sc::command poke;
    poke.code = sc::DCB_POKE;
    poke.tp[0] = watched;
    poke.tp[1] = sc::access_tp2(4, asi_phys_io);
    poke.tp[2] = 0x11223344;
    EXPECT_FALSE(b.dbg.run(poke).stopped) << "bytes 0 ... 3";
    poke.tp[0] = watched + 4;
    const sc::debug_stop hit = b.dbg.run(poke);
    ASSERT_TRUE(hit.stopped) << "bytes 4 ... 7";
    EXPECT_EQ(hit.tt, 0x61u);
    EXPECT_EQ(b.dbg.resume().test_rc, 1u);
    EXPECT_EQ(sc::read_be(b.s->port(), watched, 8), 0x1122334411223344u);
}

// A watched trap type stops when the trap is taken; the trap then goes on as it would have: the
// peek of an address nothing answers fails with result 2.
TEST(Debugger, TrapWatchStopsAndTheTrapGoesOn) {
    debug_board b;
    ASSERT_TRUE(b.dbg.enter().stopped);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_trap, 0x32, 1), 0);
    ASSERT_FALSE(b.dbg.resume().stopped);

    const sc::debug_stop hit = b.peek(unclaimed, 8, asi_phys_io);
    ASSERT_TRUE(hit.stopped);
    EXPECT_EQ(hit.tt, 0x32u);
    EXPECT_EQ(hit.tl, 1u);
    const uint64_t y = b.field("y");
    b.set_field("y", y + 3);
    const sc::debug_stop done = b.dbg.resume();
    EXPECT_FALSE(done.stopped);
    EXPECT_EQ(done.test_rc, 2u);

    ASSERT_TRUE(b.dbg.enter().stopped);
    EXPECT_EQ(b.field("y"), y + 3);
    EXPECT_EQ(b.dbg.tables().traps_tl1, std::vector<uint32_t>{0x32});
    EXPECT_EQ(b.dbg.request(sc::dbg_op::del_trap, 0x32, 3), 0);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::del_trap, 0x32, 3), -1);
    ASSERT_FALSE(b.dbg.resume().stopped);
    const sc::debug_stop plain = b.peek(unclaimed, 8, asi_phys_io);
    EXPECT_FALSE(plain.stopped);
    EXPECT_EQ(plain.test_rc, 2u);
}

// While stopped, the monitor's own traps and entry commands do not stop again: the record keeps
// the first stop's state byte for byte.
TEST(Debugger, AStopWhileStoppedKeepsTheFirstState) {
    debug_board b;
    ASSERT_TRUE(b.dbg.enter().stopped);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_trap, 0x32, 1), 0);
    const std::vector<uint8_t> first = b.record_bytes();
    const sc::debug_stop failed = b.peek(unclaimed, 8, asi_phys_io);
    EXPECT_TRUE(failed.stopped);
    EXPECT_EQ(failed.test_rc, 2u);
    EXPECT_EQ(b.dbg.run(of_code(sc::DCB_DEBUG)).test_rc, 2u);
    EXPECT_EQ(b.record_bytes(), first);
    // The SC's own entry while stopped is refused the same way and leaves the stop in place.
    const sc::debug_stop again = b.dbg.enter();
    EXPECT_TRUE(again.stopped);
    EXPECT_EQ(again.test_rc, 2u);
    EXPECT_EQ(b.record_bytes(), first);
    b.s->drain();
    EXPECT_NE(b.text[0].find("while stopped is not taken"), std::string::npos) << b.text[0];
    EXPECT_NE(b.text[0].find("debugger: already stopped"), std::string::npos) << b.text[0];
    const sc::debug_stop back = b.dbg.resume();
    EXPECT_FALSE(back.stopped);
    EXPECT_EQ(back.test_rc, 1u);
}

// The SC's values reach the tables only through checked operations: type numbers past the
// bitmaps, counts the SC wrote past the table and unknown operations are refused.
TEST(Debugger, RequestsCannotOverrunTheTables) {
    debug_board b;
    ASSERT_TRUE(b.dbg.enter().stopped);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_trap, 0x180, 1), -1);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_trap, 0x100000032, 1), -1) << "type past 16 bits";
    EXPECT_EQ(b.dbg.request(sc::dbg_op::del_trap, 0x100000032, 1), -1);
    EXPECT_EQ(b.dbg.request(static_cast<sc::dbg_op>(99), 1), -1);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::single_step), -1);
    sc::write_be(b.s->port(), b.dbg.area() + sc::dbg_area::srbp_count, 8, 64);
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_srbp, 0x6100), -1);
    sc::write_be(b.s->port(), b.dbg.area() + sc::dbg_area::srbp_count, 8, 0);
    for (uint64_t i = 1; i <= 63; ++i) {
        ASSERT_EQ(b.dbg.request(sc::dbg_op::set_srbp, 0x10000 + 4 * i), 0) << i;
    }
    EXPECT_EQ(b.dbg.request(sc::dbg_op::set_srbp, 0x20000), -1);
    EXPECT_EQ(b.dbg.tables().sr_breakpoints.size(), 63u);
    EXPECT_FALSE(b.dbg.resume(30).stopped);
}

}  // namespace
