// The debugger on the emulated SPARC V9 with the emulator flavour of the expander image: command
// 0xab, a breakpoint placed into code, a save/restore breakpoint on a real `save` and a trap
// watch each stop the processor; the SC reads the saved state, changes a normal global register
// (the compiler never allocates %g7, so the change can only come from the record) and lets the
// program go on; the next stop saves the register as the SC left it. Deleted, each kind leaves
// the command running as before. The emulated processor has no data watchpoints: their enables
// do not stay in the data-cache-unit control register and a watched access runs through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sc/big_endian.h"
#include "sc/board.h"
#include "sc/dcb.h"
#include "sc/debugger.h"
#include "sc/elf_symbols.h"
#include "sc/emu_port.h"
#include "sc/session.h"
#include "tests/sc/sc_process.h"

namespace {

constexpr uint64_t sram = 0x7fff0900000;
constexpr uint64_t tocsram = 0x544f435352414d00;  // "TOCSRAM\0", the directory's first word
constexpr uint64_t unassigned = 0x10000000000;    // nothing on the emulated machine decodes it
constexpr uint8_t asi_phys = 0x15;
constexpr uint8_t asi_phys_cached = 0x14;
constexpr uint8_t asi_dcu_control = 0x45;
constexpr uint64_t illegal_instruction = 0x10;
constexpr uint64_t data_access_error = 0x32;
constexpr uint32_t entry_word = 0xfff;

std::string images() {
    if (const char* e = std::getenv("TORVEL_EMU_IMAGES")) {
        return e;
    }
    return TORVEL_EMU_FLAVOUR_IMAGE_DIR;
}

// A function of the flavour's expander image by its symbol.
uint64_t symbol(const std::string& name) {
    std::ifstream in(images() + "/torvel_exp.elf", std::ios::binary);
    const std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), {});
    const auto symbols = sc::read_elf_symbols(elf);
    if (!symbols || symbols->count(name) == 0) {
        return 0;
    }
    return symbols->at(name).addr;
}

sc::command peek(uint64_t addr, uint8_t size, uint8_t asi) {
    sc::command c;
    c.code = sc::DCB_PEEK;
    c.tp[0] = addr;
    c.tp[1] = sc::access_tp2(size, asi);
    return c;
}

sc::command noop() {
    sc::command c;
    c.code = sc::DCB_NOOP;
    return c;
}

struct emu_debug {
    std::string console;
    std::unique_ptr<sc::session> session;
    std::unique_ptr<sc::debugger> dbg;
    uint64_t peek_fn = symbol("_ZN2fw4peekEv");

    emu_debug() {
        sc::emu_options emu;
        emu.images = images();
        std::string* text = &console;
        session =
            sc::boot_emu(sc::load_board(std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json"), {},
                         {[text](unsigned, std::string_view b) { text->append(b); },
                          [text](unsigned, const std::string& p) { *text += "BROKEN " + p; }},
                         emu);
        session->cpu(0).wait_ready(sc::boot_allowance);
        dbg = std::make_unique<sc::debugger>(*session, 0);
    }

    uint64_t field(const char* name) { return dbg->read_field(*sc::find_state_field(name)); }
    void set_field(const char* name, uint64_t v) {
        dbg->write_field(*sc::find_state_field(name), v);
    }
    uint64_t tp3() { return session->cpu(0).read(sc::dcb::tp[2]); }
    // The directory's first word through a peek, which may stop on the way.
    sc::debug_stop peek_directory() { return dbg->run(peek(sram, 8, asi_phys)); }
    // A stop by command 0xab that shows %g7 as the SC left it, then on again.
    uint64_t g7_at_next_stop() {
        EXPECT_TRUE(dbg->enter().stopped);
        const uint64_t g7 = field("g7");
        EXPECT_FALSE(dbg->resume().stopped);
        return g7;
    }
};

#define ASSERT_FLAVOUR(b) \
    ASSERT_NE((b).peek_fn, 0u) << "torvel_exp.elf is missing: build the sparc64-emu preset first"

TEST(debugger_on_emulator, entry_command_stops_serves_the_sc_and_comes_back_with_one) {
    emu_debug b;
    ASSERT_FLAVOUR(b);
    const sc::debug_stop st = b.dbg->enter();
    ASSERT_TRUE(st.stopped) << b.console;
    EXPECT_EQ(st.tt, illegal_instruction);
    EXPECT_EQ(st.tl, 1u);
    EXPECT_EQ(st.tpc, symbol("_ZN2fw14debugger_entryEv"));
    EXPECT_EQ(st.tnpc, st.tpc + 4);
    // While stopped the monitor serves commands: the entry instruction is where the trap says,
    // and the directory reads as always.
    EXPECT_TRUE(b.dbg->run(peek(st.tpc, 4, asi_phys_cached)).stopped);
    EXPECT_EQ(b.tp3(), entry_word);
    EXPECT_TRUE(b.peek_directory().stopped);
    EXPECT_EQ(b.tp3(), tocsram);
    // A second entry while stopped is refused and leaves the first stop as it was.
    EXPECT_EQ(b.dbg
                  ->run([] {
                      sc::command c;
                      c.code = sc::DCB_DEBUG;
                      return c;
                  }())
                  .test_rc,
              2u);
    EXPECT_EQ(b.field("tpc1"), st.tpc);
    b.set_field("g7", 0x5a5a1234);
    const sc::debug_stop back = b.dbg->resume();
    EXPECT_FALSE(back.stopped) << b.console;
    EXPECT_EQ(back.test_rc, 1u);
    EXPECT_EQ(b.session->cpu(0).run(noop()).test_rc, 1u);
    EXPECT_EQ(b.g7_at_next_stop(), 0x5a5a1234u) << "the change was in force";
    EXPECT_EQ(b.session->cpu(0).run(noop()).test_rc, 1u);
}

TEST(debugger_on_emulator, placed_breakpoint_stops_at_the_function_and_goes_on_through_it) {
    emu_debug b;
    ASSERT_FLAVOUR(b);
    ASSERT_TRUE(b.dbg->enter().stopped);
    EXPECT_EQ(b.dbg->place(b.peek_fn), 0);
    EXPECT_EQ(b.dbg->place(b.peek_fn), -1) << "twice";
    EXPECT_EQ(b.dbg->place(b.peek_fn + 2), -1) << "misaligned";
    // debugger_entry is `illtrap 0xfff; retl; nop`: the entry word itself, a return (a delayed
    // transfer) and the return's delay slot.
    const uint64_t entry_fn = symbol("_ZN2fw14debugger_entryEv");
    EXPECT_EQ(b.dbg->place(entry_fn), -1);
    EXPECT_EQ(b.dbg->place(entry_fn + 4), -1);
    EXPECT_EQ(b.dbg->place(entry_fn + 8), -1);
    EXPECT_EQ(b.dbg->placed(), std::vector<uint64_t>{b.peek_fn});
    // Out of the code while stopped: the monitor runs the same code.
    EXPECT_TRUE(b.dbg->run(peek(b.peek_fn, 4, asi_phys_cached)).stopped);
    EXPECT_NE(b.tp3(), entry_word);
    ASSERT_FALSE(b.dbg->resume().stopped);

    for (int round = 0; round < 2; ++round) {
        const sc::debug_stop hit = b.peek_directory();
        ASSERT_TRUE(hit.stopped) << round << b.console;
        EXPECT_EQ(hit.tt, illegal_instruction);
        EXPECT_EQ(hit.tpc, b.peek_fn);
        b.set_field("g7", 0x1100 + round);
        const sc::debug_stop done = b.dbg->resume();
        EXPECT_FALSE(done.stopped) << round;
        EXPECT_EQ(done.test_rc, 1u) << "the peek ran its own first instruction and on";
        EXPECT_EQ(b.tp3(), tocsram);
        EXPECT_EQ(b.g7_at_next_stop(), 0x1100u + round);
    }

    ASSERT_TRUE(b.dbg->enter().stopped);
    EXPECT_EQ(b.dbg->unplace(b.peek_fn), 0);
    EXPECT_EQ(b.dbg->unplace(b.peek_fn), -1);
    ASSERT_FALSE(b.dbg->resume().stopped);
    const sc::debug_stop free_run = b.peek_directory();
    EXPECT_FALSE(free_run.stopped);
    EXPECT_EQ(free_run.test_rc, 1u);
    EXPECT_EQ(b.tp3(), tocsram);
}

// Every save and restore (and return) traps while save/restore breakpoints exist; the one at the
// peek's own `save` stops, the rest are stepped over, and the peek still reads its parameters and
// its word.
TEST(debugger_on_emulator,
     save_restore_breakpoint_stops_on_the_save_and_deleting_it_ends_the_mode) {
    emu_debug b;
    ASSERT_FLAVOUR(b);
    ASSERT_TRUE(b.dbg->enter().stopped);
    EXPECT_EQ(b.dbg->request(sc::dbg_op::set_srbp, b.peek_fn), 0);
    ASSERT_FALSE(b.dbg->resume().stopped);
    EXPECT_EQ(b.session->cpu(0).run(noop()).test_rc, 1u) << "stepped over, nothing stops";

    const sc::debug_stop hit = b.peek_directory();
    ASSERT_TRUE(hit.stopped) << b.console;
    EXPECT_EQ(hit.tt & ~uint64_t{0x1c}, 0xa0u) << "a spill trap of the other windows";
    EXPECT_EQ(hit.tpc, b.peek_fn);
    EXPECT_EQ(b.field("otherwin"), 0u) << "the record holds the real window counters";
    b.set_field("g7", 0x77);
    // With the breakpoint still set the save runs once and the peek goes on in window-trap mode.
    sc::debug_stop done = b.dbg->resume();
    EXPECT_FALSE(done.stopped);
    EXPECT_EQ(done.test_rc, 1u) << b.console;
    EXPECT_EQ(b.tp3(), tocsram);
    EXPECT_EQ(b.g7_at_next_stop(), 0x77u);

    // Deleted during a stop on it: the save executes with the real counters and the mode ends.
    ASSERT_TRUE(b.peek_directory().stopped);
    EXPECT_EQ(b.dbg->request(sc::dbg_op::del_srbp, b.peek_fn), 0);
    done = b.dbg->resume();
    EXPECT_FALSE(done.stopped);
    EXPECT_EQ(done.test_rc, 1u);
    EXPECT_EQ(b.tp3(), tocsram);
    ASSERT_TRUE(b.dbg->enter().stopped);
    EXPECT_EQ(b.field("otherwin"), 0u);
    ASSERT_FALSE(b.dbg->resume().stopped);
    const sc::debug_stop free_run = b.peek_directory();
    EXPECT_FALSE(free_run.stopped);
    EXPECT_EQ(b.tp3(), tocsram);
}

// The peek of an address nothing decodes takes a data access error: watched, it stops; the trap
// then goes on as it would have, and the peek ends with result 2.
TEST(debugger_on_emulator, trap_watch_stops_and_the_trap_goes_on) {
    emu_debug b;
    ASSERT_FLAVOUR(b);
    ASSERT_TRUE(b.dbg->enter().stopped);
    EXPECT_EQ(b.dbg->request(sc::dbg_op::set_trap, data_access_error, 1), 0);
    ASSERT_FALSE(b.dbg->resume().stopped);

    const sc::debug_stop hit = b.dbg->run(peek(unassigned, 8, asi_phys));
    ASSERT_TRUE(hit.stopped) << b.console;
    EXPECT_EQ(hit.tt, data_access_error);
    EXPECT_EQ(hit.tl, 1u);
    b.set_field("g7", 0x3210);
    const sc::debug_stop done = b.dbg->resume();
    EXPECT_FALSE(done.stopped);
    EXPECT_EQ(done.test_rc, 2u) << b.console;
    EXPECT_EQ(b.session->cpu(0).run(noop()).test_rc, 1u);
    EXPECT_EQ(b.g7_at_next_stop(), 0x3210u);

    ASSERT_TRUE(b.dbg->enter().stopped);
    EXPECT_EQ(b.dbg->request(sc::dbg_op::del_trap, data_access_error, 3), 0);
    ASSERT_FALSE(b.dbg->resume().stopped);
    const sc::debug_stop plain = b.dbg->run(peek(unassigned, 8, asi_phys));
    EXPECT_FALSE(plain.stopped);
    EXPECT_EQ(plain.test_rc, 2u);
    EXPECT_EQ(b.session->cpu(0).run(noop()).test_rc, 1u);
}

// What the emulated processor lacks: the watchpoint enables are set in the request's record and
// written into the data-cache-unit control on the way out, but the register does not keep them
// and a watched access runs through.
TEST(debugger_on_emulator, has_no_data_watchpoints) {
    emu_debug b;
    ASSERT_FLAVOUR(b);
    ASSERT_TRUE(b.dbg->enter().stopped);
    EXPECT_EQ(b.dbg->request(sc::dbg_op::set_wpt, 1, sram, 0xff | 3 << 8), 0);
    ASSERT_FALSE(b.dbg->resume().stopped);
    const sc::debug_stop access = b.peek_directory();
    EXPECT_FALSE(access.stopped);
    EXPECT_EQ(b.tp3(), tocsram);
    ASSERT_EQ(b.session->cpu(0).run(peek(0, 8, asi_dcu_control)).test_rc, 1u);
    EXPECT_EQ(b.tp3() & (uint64_t{0xff} << 33 | uint64_t{3} << 23), 0u);
}

// torvel-sc debug on the emulated target with a script; what it printed on both streams.
sc_process::outcome debug_script(const std::string& lines) {
    const std::string script = sc_process::temp_file("debug_emu_script.txt", lines);
    sc_process::outcome r = sc_process::run("debug --target qemu --board " TORVEL_SOURCE_DIR
                                            "/boards/exp.json --images " +
                                                images() + " --script " + script,
                                            "debug_emu");
    r.out += r.err;
    return r;
}

TEST(torvel_sc_debug_qemu, script_places_a_breakpoint_by_name_and_refuses_watchpoints) {
    const uint64_t peek_fn = symbol("_ZN2fw4peekEv");
    ASSERT_NE(peek_fn, 0u) << "build the sparc64-emu preset first";
    const sc_process::outcome r = debug_script(
        "enter\nbreak fw::peek\nlist\ncontinue\ncmd peek 0x7fff0900000 8 0x15\nset g7 0x42\n"
        "continue\nenter\ndelete break fw::peek\ncontinue\ncmd peek 0x7fff0900000 8 0x15\n");
    EXPECT_EQ(r.code, 0) << r.out;
    char hit[128];
    std::snprintf(hit, sizeof hit, "stopped: trap 0x10 at tl 1, pc %#llx, next pc %#llx\n",
                  static_cast<unsigned long long>(peek_fn),
                  static_cast<unsigned long long>(peek_fn + 4));
    EXPECT_NE(r.out.find(hit), std::string::npos) << r.out;
    char listed[128];
    std::snprintf(listed, sizeof listed, "breakpoints (entry instructions placed): %#llx\n",
                  static_cast<unsigned long long>(peek_fn));
    EXPECT_NE(r.out.find(listed), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("g7 = 0x42\n(debug) continue\nrunning: the command ended with result 1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("tp3=0x544f435352414d00\n"), std::string::npos) << r.out;

    const sc_process::outcome watch = debug_script("enter\nwatch pa 0x7fff0900000\n");
    EXPECT_EQ(watch.code, 2) << watch.out;
    EXPECT_NE(watch.out.find("the emulated target's processor has no data watchpoints"),
              std::string::npos)
        << watch.out;
    const sc_process::outcome unknown = debug_script("enter\nbreak fw::no_such_function\n");
    EXPECT_EQ(unknown.code, 2) << unknown.out;
    EXPECT_NE(unknown.out.find("\"fw::no_such_function\" is neither a number nor a function"),
              std::string::npos)
        << unknown.out;
}

}  // namespace
