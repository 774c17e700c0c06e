#include "sc/debugger.h"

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

std::vector<state_field> make_fields() {
    std::vector<state_field> f = {
        {"tick", 0x010, 8},       {"tick_cmpr", 0x018, 8}, {"stick", 0x020, 8},
        {"stick_cmpr", 0x028, 8}, {"ver", 0x030, 8},       {"tba", 0x038, 8},
        {"tl", 0x040, 1},         {"pil", 0x041, 1},       {"cansave", 0x042, 1},
        {"canrestore", 0x043, 1}, {"cleanwin", 0x044, 1},  {"otherwin", 0x045, 1},
        {"wstate", 0x046, 1},     {"y", 0x048, 8},
    };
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

debug_stop debugger::enter(uint32_t allowance) {
    if (stopped()) {
        // A record a reset left: the stop to come writes its own.
        write_be(s_.port(), record_ + state_word, 4, 0);
    }
    command c;
    c.code = DCB_DEBUG;
    c.time_allowance = allowance;
    return run(c);
}

debug_stop debugger::run(const command& c) {
    const uint8_t ack = cpu_.issue(c);
    if (ack != 1) {
        throw std::runtime_error(
            fmt::format("cpu {}: command {:#x} refused", cpu_.cpu(), unsigned{c.code}));
    }
    cpu_.wait_result(c.time_allowance);
    return outcome();
}

int debugger::request(dbg_op op, uint64_t a, uint64_t b, uint64_t c) {
    const uint64_t entry = read_be(s_.port(), area_ + dbg_area::request_entry, 8);
    if (entry == 0) {
        throw std::runtime_error(
            fmt::format("cpu {}: the debugger has not been entered", cpu_.cpu()));
    }
    command cmd;
    cmd.code = DCB_MEM_CALL;
    cmd.tp = {entry, static_cast<uint64_t>(op), a, b, c, std::nullopt};
    const command_result r = cpu_.run(cmd);
    if (r.ack != 1) {
        throw std::runtime_error(fmt::format("cpu {}: memory call refused", cpu_.cpu()));
    }
    return r.test_rc == 0 ? 0 : -1;
}

debug_stop debugger::resume(uint32_t allowance) {
    const uint64_t entry = read_be(s_.port(), area_ + dbg_area::request_entry, 8);
    command cmd;
    cmd.code = DCB_MEM_CALL;
    cmd.tp = {entry, static_cast<uint64_t>(dbg_op::resume), 0, 0, 0, std::nullopt};
    cmd.time_allowance = allowance;
    return run(cmd);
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
