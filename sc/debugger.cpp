#include "sc/debugger.h"

#include <utility>

#include <fmt/format.h>

#include "sc/big_endian.h"
#include "sc/sram_layout.h"

namespace sc {

namespace {

// The SC's own copy of the record's layout.
constexpr uint32_t state_word = 0x00c;
constexpr uint32_t stopped_state = 0x500;
constexpr uint32_t trap_stack = 0x550;
constexpr uint32_t trap_level_size = 0x20;
constexpr unsigned table_slots = 64;
constexpr uint32_t watch_words = 6;
constexpr uint64_t illegal_instruction = 0x10;
constexpr uint32_t entry_word = 0xfff;
constexpr uint32_t marker_word = 0xffe;
// Code is read and written through the physical, cacheable space: the images run at their
// physical addresses.
constexpr uint8_t asi_code = 0x14;

// A delayed control transfer: a call, a branch of any kind, a jump or a return. Its delay slot
// runs before the target, so neither it nor its delay slot can take the entry instruction for
// one pass.
bool delayed_transfer(uint32_t w) {
    const uint32_t op = w >> 30;
    if (op == 1) {
        return true;
    }
    if (op == 0) {
        const uint32_t op2 = (w >> 22) & 7;
        return op2 == 1 || op2 == 2 || op2 == 3 || op2 == 5 || op2 == 6;
    }
    const uint32_t op3 = (w >> 19) & 0x3f;
    return op == 2 && (op3 == 0x38 || op3 == 0x39);
}

std::vector<state_field> make_fields() {
    std::vector<state_field> f = {
        {"tick", 0x010, 8},       {"tick_cmpr", 0x018, 8}, {"stick", 0x020, 8},
        {"stick_cmpr", 0x028, 8}, {"ver", 0x030, 8},       {"tba", 0x038, 8},
        {"tl", 0x040, 1},         {"pil", 0x041, 1},       {"cansave", 0x042, 1},
        {"canrestore", 0x043, 1}, {"cleanwin", 0x044, 1},  {"otherwin", 0x045, 1},
        {"wstate", 0x046, 1},     {"y", 0x048, 8},
    };
    // The normal globals: the emulated target keeps the stopped program's there; the simulated
    // processor does not model the global sets and leaves them 0.
    static const char* const g[] = {"g1", "g2", "g3", "g4", "g5", "g6", "g7"};
    for (uint32_t i = 0; i < 7; ++i) {
        f.push_back({g[i], 0x058 + 8 * i, 8});
    }
    static const char* const ag[] = {"ag0", "ag1", "ag2", "ag3", "ag4", "ag5", "ag6", "ag7"};
    for (uint32_t i = 0; i < 8; ++i) {
        f.push_back({ag[i], 0x090 + 8 * i, 8});
    }
    static const char* const trap[5][4] = {{"tpc1", "tnpc1", "tstate1", "tt1"},
                                           {"tpc2", "tnpc2", "tstate2", "tt2"},
                                           {"tpc3", "tnpc3", "tstate3", "tt3"},
                                           {"tpc4", "tnpc4", "tstate4", "tt4"},
                                           {"tpc5", "tnpc5", "tstate5", "tt5"}};
    for (uint32_t k = 0; k < 5; ++k) {
        for (uint32_t i = 0; i < 4; ++i) {
            f.push_back({trap[k][i], trap_stack + k * trap_level_size + i * 8, 8});
        }
    }
    static const char* const fp[] = {"f0",  "f2",  "f4",  "f6",  "f8",  "f10", "f12", "f14",
                                     "f16", "f18", "f20", "f22", "f24", "f26", "f28", "f30",
                                     "f32", "f34", "f36", "f38", "f40", "f42", "f44", "f46",
                                     "f48", "f50", "f52", "f54", "f56", "f58", "f60", "f62"};
    for (uint32_t i = 0; i < 32; ++i) {
        f.push_back({fp[i], 0x5f0 + 8 * i, 8});
    }
    f.push_back({"fprs", 0x6f0, 8});
    f.push_back({"pcontext", 0x700, 8});
    f.push_back({"scontext", 0x708, 8});
    f.push_back({"dcu", 0x720, 8});
    f.push_back({"pa_watch", 0x728, 8});
    f.push_back({"va_watch", 0x730, 8});
    f.push_back({"ibp", 0x738, 8});
    return f;
}

std::vector<uint64_t> read_table(board_port& p, uint64_t at) {
    std::vector<uint64_t> out;
    for (unsigned i = 0; i < table_slots; ++i) {
        if (const uint64_t a = read_be(p, at + 8 * i, 8); a != 0) {
            out.push_back(a);
        }
    }
    return out;
}

std::vector<uint32_t> read_bitmap(board_port& p, uint64_t at) {
    std::vector<uint32_t> out;
    for (uint32_t w = 0; w < watch_words; ++w) {
        const uint64_t v = read_be(p, at + 8 * w, 8);
        for (uint32_t b = 0; b < 64; ++b) {
            if ((v >> b) & 1) {
                out.push_back(w * 64 + b);
            }
        }
    }
    return out;
}

}  // namespace

const std::vector<state_field>& state_fields() {
    static const std::vector<state_field> fields = make_fields();
    return fields;
}

std::optional<state_field> find_state_field(const std::string& name) {
    for (const state_field& f : state_fields()) {
        if (name == f.name) {
            return f;
        }
    }
    return std::nullopt;
}

debugger::debugger(session& s, unsigned cpu)
    : s_(s),
      cpu_(s.cpu(cpu)),
      area_(s.sram().address(cpu_area_key(cpu_area::debugger, cpu))),
      record_(s.sram().address(cpu_area_key(cpu_area::saved_state, cpu))) {}

bool debugger::stopped() { return read_be(s_.port(), record_ + state_word, 4) == stopped_state; }

uint64_t debugger::read_field(const state_field& f) {
    return read_be(s_.port(), record_ + f.offset, f.width);
}

void debugger::write_field(const state_field& f, uint64_t value) {
    write_be(s_.port(), record_ + f.offset, f.width, value);
}

debug_stop debugger::outcome() {
    debug_stop st;
    st.stopped = stopped();
    held_ = st.stopped;
    st.test_rc = static_cast<uint32_t>(cpu_.read(dcb::test_rc));
    if (st.stopped) {
        board_port& p = s_.port();
        st.tl = read_be(p, record_ + 0x040, 1);
        const uint64_t level = st.tl >= 1 && st.tl <= 5 ? st.tl : 1;
        const uint64_t at = record_ + trap_stack + (level - 1) * trap_level_size;
        st.tpc = read_be(p, at, 8);
        st.tnpc = read_be(p, at + 8, 8);
        st.tt = read_be(p, at + 24, 8);
    }
    return st;
}

uint32_t debugger::code_word(uint64_t addr) {
    command c;
    c.code = DCB_PEEK;
    c.tp[0] = addr;
    c.tp[1] = access_tp2(4, asi_code);
    if (run_once(c).test_rc != 1) {
        throw std::runtime_error(
            fmt::format("cpu {}: cannot read the code at {:#x}", cpu_.cpu(), addr));
    }
    return static_cast<uint32_t>(cpu_.read(dcb::tp[2]));
}

void debugger::put_code_word(uint64_t addr, uint32_t word) {
    command c;
    c.code = DCB_POKE;
    c.tp[0] = addr;
    c.tp[1] = access_tp2(4, asi_code);
    c.tp[2] = word;
    if (run_once(c).test_rc != 1) {
        throw std::runtime_error(
            fmt::format("cpu {}: cannot write the code at {:#x}", cpu_.cpu(), addr));
    }
}

void debugger::set_trap_npc(const debug_stop& st, uint64_t npc) {
    const uint64_t level = st.tl >= 1 && st.tl <= 5 ? st.tl : 1;
    write_be(s_.port(), record_ + trap_stack + (level - 1) * trap_level_size + 8, 8, npc);
}

int debugger::place(uint64_t addr) {
    if (!stopped()) {
        throw std::runtime_error(fmt::format("cpu {}: the processor is not stopped", cpu_.cpu()));
    }
    if ((addr & 3) != 0 || addr < 4 || placed_.count(addr) != 0) {
        return -1;
    }
    const uint32_t word = code_word(addr);
    if (word == entry_word || word == marker_word || delayed_transfer(word) ||
        delayed_transfer(code_word(addr - 4))) {
        return -1;
    }
    placed_[addr] = word;
    return 0;
}

int debugger::unplace(uint64_t addr) {
    if (!stopped()) {
        throw std::runtime_error(fmt::format("cpu {}: the processor is not stopped", cpu_.cpu()));
    }
    return placed_.erase(addr) == 1 ? 0 : -1;
}

std::vector<uint64_t> debugger::placed() const {
    std::vector<uint64_t> out;
    for (const auto& [addr, word] : placed_) {
        out.push_back(addr);
    }
    return out;
}

void debugger::insert(const debug_stop& here) {
    // Stopped on a placed breakpoint: the code's own word stays for one pass, the entry
    // instruction on the next word stops the program right after it (unless a breakpoint is
    // placed there anyway), and the trap's next-PC is the breakpoint, so that the program goes
    // on with the code's own word.
    const bool on_placed = here.tt == illegal_instruction && placed_.count(here.tpc) != 0;
    if (on_placed && placed_.count(here.tpc + 4) == 0) {
        borrowed_ = here.tpc + 4;
        borrowed_word_ = code_word(borrowed_);
        put_code_word(borrowed_, entry_word);
    }
    for (const auto& [addr, word] : placed_) {
        if (!on_placed || addr != here.tpc) {
            put_code_word(addr, entry_word);
        }
    }
    if (on_placed) {
        set_trap_npc(here, here.tpc);
    }
    inserted_ = !placed_.empty() || borrowed_ != 0;
}

debug_stop debugger::settle(debug_stop st, uint32_t allowance) {
    while (st.stopped && inserted_) {
        inserted_ = false;
        for (const auto& [addr, word] : placed_) {
            put_code_word(addr, word);
        }
        const uint64_t borrowed = std::exchange(borrowed_, 0);
        if (borrowed == 0) {
            break;
        }
        put_code_word(borrowed, borrowed_word_);
        if (st.tt != illegal_instruction || st.tpc != borrowed || placed_.count(borrowed) != 0) {
            break;
        }
        // The stop on the borrowed word: the program goes on with that word's own instruction
        // and every breakpoint in place.
        set_trap_npc(st, borrowed);
        st = resume_once(allowance);
    }
    return st;
}

debug_stop debugger::enter(uint32_t allowance) {
    if (stopped() && !held_) {
        // A record a reset left: the stop to come writes its own. A stop this debugger saw is
        // kept: the monitor refuses the entry and the record still holds the first state.
        write_be(s_.port(), record_ + state_word, 4, 0);
    }
    command c;
    c.code = DCB_DEBUG;
    c.time_allowance = allowance;
    return run(c);
}

// Either the command ends (acknowledged, and the processor polls again) or the processor stops
// on the way: then its monitor polls, with the acknowledgement of a command the firmware runs
// before acknowledging (a peek) still to come.
debug_stop debugger::run(const command& c) { return settle(run_once(c), c.time_allowance); }

debug_stop debugger::run_once(const command& c) {
    cpu_.wait_ready(c.time_allowance);
    // Issued to the monitor, the command ends with its acknowledgement like any other (the
    // record says "stopped" all along).
    const bool was_stopped = stopped();
    for (size_t i = 0; i < c.tp.size(); ++i) {
        if (c.tp[i]) {
            cpu_.write(dcb::tp[i], *c.tp[i]);
        }
    }
    if (c.test_rec) {
        cpu_.write(dcb::test_rec, *c.test_rec);
    }
    if (c.subtest_rec) {
        cpu_.write(dcb::subtest_rec, *c.subtest_rec);
    }
    cpu_.write(dcb::diag_cmd_ack, 0);
    cpu_.write(dcb::diag_cmd, c.code);
    // Each poll lets the board run a tenth of a second of board time.
    const uint64_t polls = uint64_t{c.time_allowance} * 10 + 100;
    for (uint64_t i = 0;; ++i) {
        const bool taken = cpu_.read(dcb::diag_cmd) == 0;
        const uint64_t status = cpu_.read(dcb::cpu_status);
        const uint64_t ack = cpu_.read(dcb::diag_cmd_ack);
        if (taken && ack == 2) {
            throw std::runtime_error(
                fmt::format("cpu {}: command {:#x} refused", cpu_.cpu(), unsigned{c.code}));
        }
        if (taken && status == cpu_waiting && (ack != 0 || (!was_stopped && stopped()))) {
            return outcome();
        }
        if (!s_.port().cpu_running(cpu_.cpu())) {
            s_.drain();
            throw cpu_error(cpu_.cpu(), fmt::format("cpu {}: stopped: {}", cpu_.cpu(),
                                                    s_.port().cpu_stop_reason(cpu_.cpu())));
        }
        if (i == polls) {
            throw cpu_error(cpu_.cpu(), fmt::format("cpu {}: no answer within {} s", cpu_.cpu(),
                                                    c.time_allowance));
        }
        s_.run_for(1);
    }
}

int debugger::request(dbg_op op, uint64_t a, uint64_t b, uint64_t c) {
    const uint64_t entry = read_be(s_.port(), area_ + dbg_area::request_entry, 8);
    if (entry == 0 || !stopped()) {
        throw std::runtime_error(fmt::format("cpu {}: the processor is not stopped", cpu_.cpu()));
    }
    command cmd;
    cmd.code = DCB_MEM_CALL;
    cmd.tp = {entry, static_cast<uint64_t>(op), a, b, c, std::nullopt};
    return run(cmd).test_rc == 0 ? 0 : -1;
}

debug_stop debugger::resume(uint32_t allowance) {
    const uint64_t entry = read_be(s_.port(), area_ + dbg_area::request_entry, 8);
    if (entry == 0 || !stopped()) {
        throw std::runtime_error(fmt::format("cpu {}: the processor is not stopped", cpu_.cpu()));
    }
    return settle(resume_once(allowance), allowance);
}

debug_stop debugger::resume_once(uint32_t allowance) {
    insert(outcome());
    command cmd;
    cmd.code = DCB_MEM_CALL;
    cmd.tp = {read_be(s_.port(), area_ + dbg_area::request_entry, 8),
              static_cast<uint64_t>(dbg_op::resume),
              0,
              0,
              0,
              std::nullopt};
    cmd.time_allowance = allowance;
    return run_once(cmd);
}

debugger_tables debugger::tables() {
    board_port& p = s_.port();
    debugger_tables t;
    t.ibp_value = read_be(p, area_ + dbg_area::ibp_value, 8);
    t.breakpoints = read_table(p, area_ + dbg_area::ibp_table);
    t.sr_breakpoints = read_table(p, area_ + dbg_area::srbp_table);
    t.ignored = read_table(p, area_ + dbg_area::ignore_table);
    auto watch = [&](uint64_t at) {
        debugger_tables::watch w;
        w.addr = read_be(p, at, 8);
        w.rw = static_cast<uint8_t>(read_be(p, at + 8, 1));
        w.mask = static_cast<uint8_t>(read_be(p, at + 9, 1));
        return w;
    };
    t.va = watch(area_ + dbg_area::va_watch);
    t.pa = watch(area_ + dbg_area::pa_watch);
    t.traps_tl1 = read_bitmap(p, area_ + dbg_area::trap_watch_tl1);
    t.traps_tl2 = read_bitmap(p, area_ + dbg_area::trap_watch_tl2);
    return t;
}

}  // namespace sc
