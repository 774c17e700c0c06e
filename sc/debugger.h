// The SC's side of a processor's debugger: entering it (command 0xab), the management
// operations and the resume reached through the memory call of the firmware's request entry
// while the processor is stopped, and the saved-state record the stop leaves for the SC to read
// and change.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sc/dcb.h"
#include "sc/session.h"

namespace sc {

// Offsets of the debugger area ("CPUnDBG") the SC reads.
namespace dbg_area {
inline constexpr uint32_t ibp_value = 0x88;
inline constexpr uint32_t pa_watch = 0x90;
inline constexpr uint32_t va_watch = 0xa0;
inline constexpr uint32_t ibp_count = 0xc0;
inline constexpr uint32_t srbp_count = 0xc8;
inline constexpr uint32_t ignore_count = 0xd0;
inline constexpr uint32_t ibp_table = 0xd8;
inline constexpr uint32_t srbp_table = 0x2d8;
inline constexpr uint32_t ignore_table = 0x4d8;
inline constexpr uint32_t trap_watch_tl1 = 0x6d8;
inline constexpr uint32_t trap_watch_tl2 = 0x708;
inline constexpr uint32_t request_entry = 0x738;
}  // namespace dbg_area

// The operation numbers of the firmware's request entry (tp2 of the memory call).
enum class dbg_op : uint64_t {
    set_ibp = 1,
    del_ibp = 2,
    set_srbp = 3,
    del_srbp = 4,
    ignore_bp = 5,
    enable_bp = 6,
    set_trap = 7,
    del_trap = 8,
    set_wpt = 9,
    del_wpt = 10,
    single_step = 11,
    resume = 12,
};

// A field of the saved-state record an engineer may look at and change.
struct state_field {
    const char* name;
    uint32_t offset;
    unsigned width;
};
// The named fields, in record order.
const std::vector<state_field>& state_fields();
// The field of that name (trap-stack fields are tpc1 ... tt5), or none.
std::optional<state_field> find_state_field(const std::string& name);

// What the debugger area holds, as the SC reads it.
struct debugger_tables {
    uint64_t ibp_value = 0;
    std::vector<uint64_t> breakpoints;  // in slot order
    std::vector<uint64_t> sr_breakpoints;
    std::vector<uint64_t> ignored;
    struct watch {
        uint64_t addr = 0;
        uint8_t rw = 0;
        uint8_t mask = 0;  // 0: not set
    };
    watch va, pa;
    std::vector<uint32_t> traps_tl1;  // watched types, ascending
    std::vector<uint32_t> traps_tl2;
};

// Where the processor stands after a step of the debugger.
struct debug_stop {
    bool stopped = false;  // the saved-state record holds a stopped state
    uint32_t test_rc = 0;  // when not stopped: the result of the command that ended
    uint64_t tl = 0;       // the trap level of the stop
    uint64_t tt = 0;       // trap type, pc and next pc of that level
    uint64_t tpc = 0;
    uint64_t tnpc = 0;
};

class debugger {
public:
    // The debugger of processor `cpu` of a booted session; std::out_of_range when the SRAM has
    // no debugger area or saved-state record for it.
    debugger(session& s, unsigned cpu);

    // Command 0xab: the processor stops at its debugger-entry instruction.
    debug_stop enter(uint32_t allowance = 4);
    // An operation of the request entry while the processor is stopped: 0 done, -1 refused.
    int request(dbg_op op, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0);
    // Lets the stopped program go on; returns once it stopped again or its command ended.
    debug_stop resume(uint32_t allowance = 4);
    // Runs a command while the program runs; it may end in a stop.
    debug_stop run(const command& c);

    // Breakpoints placed into code as the debugger-entry instruction, for a processor whose
    // instruction-breakpoint register does not stop it (the emulated target). The SC keeps
    // each address's own word; the entry instructions are in the code only while the program
    // runs (the monitor runs the same code during a stop), and continuing from one runs the
    // code's own word there once, with the entry instruction on the next word meanwhile. 0
    // placed (or removed), -1 refused: already placed (not placed), a misaligned address, a
    // word that is one of the debugger's own or a delayed control transfer, or a word in the
    // delay slot of one. Only while stopped.
    int place(uint64_t addr);
    int unplace(uint64_t addr);
    std::vector<uint64_t> placed() const;

    bool stopped();
    uint64_t read_field(const state_field& f);
    void write_field(const state_field& f, uint64_t value);
    debugger_tables tables();
    uint64_t area() const { return area_; }
    uint64_t record() const { return record_; }
    dcb_channel& channel() { return cpu_; }

private:
    debug_stop outcome();
    debug_stop run_once(const command& c);
    // After a stop: the code's own words go back, and a stop on the borrowed word goes on at
    // once with every breakpoint in place.
    debug_stop settle(debug_stop st, uint32_t allowance);
    // Before the program goes on: the entry instructions into the code.
    void insert(const debug_stop& here);
    debug_stop resume_once(uint32_t allowance);
    uint32_t code_word(uint64_t addr);
    void put_code_word(uint64_t addr, uint32_t word);
    void set_trap_npc(const debug_stop& st, uint64_t npc);

    session& s_;
    dcb_channel& cpu_;
    uint64_t area_;
    uint64_t record_;
    std::map<uint64_t, uint32_t> placed_;  // address -> the code's own word there
    bool inserted_ = false;                // the entry instructions are in the code
    bool held_ = false;  // the last outcome seen was a stop the program has not gone on from
    // The word after the placed breakpoint the program goes on from, which holds the entry
    // instruction for that one pass (0: none).
    uint64_t borrowed_ = 0;
    uint32_t borrowed_word_ = 0;
};

}  // namespace sc
