// The debugger's trap side: the handlers of the illegal-instruction, watchpoint and other-window
// traps, the trap-watch step of the general entry, the stop itself (the state saved into the
// processor's saved-state record, the monitor context run, the state reloaded with whatever the
// SC changed meanwhile) and the step over the instruction that caused a stop.
#include "dcb/command.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "hw/hw.h"
#include "postdb/postdb.h"
#include "start/identity.h"
#include "start/save_state.h"
#include "testfw/printf.h"

namespace fw {

namespace {

uint64_t get64(uint64_t at) { return ldxa(at, asi::phys_io); }
void put64(uint64_t at, uint64_t v) { stxa(at, asi::phys_io, v); }

// What the code after the step marker re-arms once the stepped instruction has run.
enum class after_step : uint8_t {
    breakpoint_register,  // the instruction-breakpoint register only
    everything,           // the watchpoints and the instruction-breakpoint register
    window_mode,          // window-trap mode and the instruction-breakpoint register
};

after_step pending_step[max_cpus];

constexpr uint64_t window_count = 6;

void load_breakpoint_register(uint64_t area) {
    stxa(0, asi::inst_breakpoint, get64(area + dbg::ibp_value));
    membar_sync();
}

void rearm_watchpoints(uint64_t area) {
    stxa(dmmu_va_watch, asi::dmmu, get64(area + dbg::va_watch));
    membar_sync();
    stxa(dmmu_pa_watch, asi::dmmu, get64(area + dbg::pa_watch));
    membar_sync();
    stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) ^ get64(area + dbg::watch_enables));
    membar_sync();
}

// Window-trap mode off: the real counters back from wstate. A backend whose trap path sets
// the mode on the way out has already left it at the trap's entry; it only learns not to enter
// it again.
void leave_window_mode() {
    if (window_mode_at_trap_exit(false) || rdpr(pr::otherwin) == 0) {
        return;
    }
    const uint64_t real = (rdpr(pr::wstate) >> 3) & 7;
    wrpr(pr::cansave, real);
    wrpr(pr::canrestore, window_count - real);
    wrpr(pr::otherwin, 0);
}

void enter_window_mode() {
    if (window_mode_at_trap_exit(true)) {
        return;
    }
    wrpr(pr::wstate, rdpr(pr::cansave) << 3);
    wrpr(pr::cansave, 0);
    wrpr(pr::canrestore, 0);
    wrpr(pr::otherwin, window_count);
}

bool found_in(uint64_t table, uint64_t addr) {
    uint64_t slot = 0;
    return bplookup(table, addr, &slot) == 1;
}

// The monitor context: the processor's command loop, on a stack of its own, serving the SC
// for as long as the program is stopped.
void monitor_main() { command_loop(); }

// Whether a stop may begin now: the processor has a debugger area and a saved-state record, and
// is not stopped already. A stop while stopped (the monitor's own code meeting a breakpoint or
// a watched trap) would overwrite the state the SC is looking at: it is not taken.
bool can_stop(uint32_t pid) {
    if (debug_p[pid] == 0 || xir_p[pid] == 0 || !monitor_context_available()) {
        return false;
    }
    if (in_monitor_context()) {
        printf("debugger: stop at %L while stopped is not taken\n", rdpr(pr::tpc));
        return false;
    }
    return true;
}

// The stop: the whole state into the record, the monitor context until it lets the program go
// on, the state back from the record. `link` is where the stopped program goes on.
void debug_save(uint32_t pid, uint64_t link) {
    const uint64_t area = debug_p[pid];
    const uint64_t record = xir_p[pid];
    stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) ^ get64(area + dbg::watch_enables));
    membar_sync();
    put64(area + dbg::return_pc, link);
    for (uint64_t g = 1; g <= 6; ++g) {
        put64(record + saved::alt_globals + g * 8, get64(area + dbg::saved_globals + (g - 1) * 8));
    }
    put64(record + saved::alt_globals + 7 * 8, area);
    leave_window_mode();
    // Every window to its stack first: the counters the record keeps are then those the
    // program has again when the switch back has refilled its windows from their stacks.
    flushw();
    save_state(record);
    // The window counters as they are here, after the flush, whatever window save_state opened
    // for itself: load_state puts them back after another flush at this same depth, so they
    // agree with the windows the switch back has left in the registers.
    const uint64_t window_regs = record + saved::window_counters;
    stba(window_regs + 0, asi::phys_io, rdpr(pr::cansave));
    stba(window_regs + 1, asi::phys_io, rdpr(pr::canrestore));
    stba(window_regs + 2, asi::phys_io, rdpr(pr::cleanwin));
    stba(window_regs + 3, asi::phys_io, rdpr(pr::otherwin));
    // The monitor runs on the normal globals: the stopped program's go into the record first
    // and come back from it (with the SC's changes) before the program goes on.
    store_normal_globals(record + saved::normal_globals + 8);
    // The control block's parameters belong to the command the program was running when it
    // stopped, which may read them after the stop: the SC's requests to the monitor write them
    // meanwhile, so they go back as they were before the program goes on.
    const uint64_t params[] = {dcb_get_tp1(pid), dcb_get_tp2(pid), dcb_get_tp3(pid),
                               dcb_get_tp4(pid), dcb_get_tp5(pid), dcb_get_tp6(pid)};
    // The monitor hands the processor back in whatever pstate its own code had (floating point
    // or interrupts perhaps off): the trap's handling goes on in the pstate it had here.
    const uint64_t handler_pstate = rdpr(pr::pstate);
    wrpr(pr::pstate, handler_pstate & ~pstate::ag);
    postdb_switch(area);
    wrpr(pr::pstate, handler_pstate);
    dcb_set_tp1(params[0], pid);
    dcb_set_tp2(params[1], pid);
    dcb_set_tp3(params[2], pid);
    dcb_set_tp4(params[3], pid);
    dcb_set_tp5(params[4], pid);
    dcb_set_tp6(params[5], pid);
    flushw();
    load_state(record);
    load_normal_globals(record + saved::normal_globals + 8);
    if (get64(area + dbg::srbp_count) != 0) {
        enter_window_mode();
    } else {
        leave_window_mode();
    }
    for (uint64_t g = 1; g <= 6; ++g) {
        put64(area + dbg::saved_globals + (g - 1) * 8, get64(record + saved::alt_globals + g * 8));
    }
    stwa(record + saved::state_word, asi::phys_io, 0);
}

// Executes the trapping instruction once more and then the step marker, whose trap re-arms
// what `what` names and continues at the trap's next-PC.
trap_return step_over(uint32_t pid, uint64_t area, after_step what) {
    put64(area + dbg::return_pc, rdpr(pr::tnpc));
    wrpr(pr::tnpc, step_marker());
    pending_step[pid] = what;
    return trap_return::retry;
}

// The marker's trap. After an instruction that does not transfer control the marker's next-PC
// is the word after it, and the program goes on at the next-PC the first trap had. A delayed
// control transfer that was taken (`return`, which is a restore too; a call or a jump) had the
// marker in its delay slot: the marker's next-PC is then the transfer's target, and the
// program goes on with the real delay slot (the first trap's next-PC) and then that target.
trap_return after_marker(uint32_t pid, uint64_t area) {
    const uint64_t resume = get64(area + dbg::return_pc);
    trap_return end = trap_return::done;
    if (rdpr(pr::tnpc) != step_marker() + 4) {
        wrpr(pr::tpc, resume);
        end = trap_return::retry;
    } else {
        wrpr(pr::tnpc, resume);
    }
    switch (pending_step[pid]) {
        case after_step::everything:
            rearm_watchpoints(area);
            break;
        case after_step::window_mode:
            enter_window_mode();
            break;
        case after_step::breakpoint_register:
            break;
    }
    pending_step[pid] = after_step::breakpoint_register;
    load_breakpoint_register(area);
    return end;
}

// The instruction word at a code address: the images run at their link address, which is
// their physical address, so the word is read there whatever the data MMU maps.
uint32_t code_word(uint64_t addr) { return static_cast<uint32_t>(lduwa(addr, asi::phys_cached)); }

}  // namespace

void reset_debugger_state() {
    for (unsigned i = 0; i < max_cpus; ++i) {
        pending_step[i] = after_step::breakpoint_register;
    }
}

bool postdb_stopped() { return in_monitor_context(); }

void postdb_switch(uint64_t area) {
    flushw();
    switch_context(area, monitor_main);
}

bool illegal_instruction_handler(trap_return* end) {
    const uint32_t pid = get_pid();
    const uint64_t area = debug_p[pid];
    if (area == 0) {
        return false;
    }
    const uint64_t pc = rdpr(pr::tpc);
    const uint32_t w = code_word(pc);
    if (w == dbg::marker_word && pc == step_marker()) {
        *end = after_marker(pid, area);
        return true;
    }
    if (w == dbg::entry_word) {
        if (!found_in(area + dbg::ignore_table, pc) && can_stop(pid)) {
            debug_save(pid, rdpr(pr::tnpc));
            rearm_watchpoints(area);
        }
        load_breakpoint_register(area);
        *end = trap_return::done;
        return true;
    }
    const uint64_t ibp = get64(area + dbg::ibp_value);
    const auto mask = static_cast<uint32_t>(ibp >> 32);
    const auto match = static_cast<uint32_t>(ibp);
    if (ibp == 0 || (w & mask) != match) {
        return false;
    }
    if (found_in(area + dbg::ibp_table, pc) && can_stop(pid)) {
        debug_save(pid, pc);
        *end = step_over(pid, area, after_step::everything);
    } else {
        *end = step_over(pid, area, after_step::breakpoint_register);
    }
    return true;
}

trap_return watchpoint_handler() {
    const uint32_t pid = get_pid();
    const uint64_t area = debug_p[pid];
    if (area == 0) {
        // Nothing to stop in and nothing to re-arm from: the watchpoints go off for good, so
        // that the access completes instead of trapping again at every retry.
        constexpr uint64_t all_watch_bits = (uint64_t{0xff} << watch_bits::pa_mask_shift) |
                                            (uint64_t{0xff} << watch_bits::va_mask_shift) |
                                            (uint64_t{3} << watch_bits::pa_rw_shift) |
                                            (uint64_t{3} << watch_bits::va_rw_shift);
        stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) & ~all_watch_bits);
        membar_sync();
        printf("debugger: a watchpoint hit without a debugger area; the watchpoints are off\n");
        return trap_return::retry;
    }
    // A hit the debugger cannot stop for (while stopped, or without a record) is stepped over
    // all the same: the watchpoints stay off for the one access and come back after it.
    if (can_stop(pid)) {
        debug_save(pid, rdpr(pr::tpc));
    } else {
        stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) ^ get64(area + dbg::watch_enables));
        membar_sync();
    }
    return step_over(pid, area, after_step::everything);
}

bool sr_breakpoint(trap_return* end) {
    const uint32_t pid = get_pid();
    const uint64_t area = debug_p[pid];
    if (area == 0) {
        return false;
    }
    if (found_in(area + dbg::srbp_table, rdpr(pr::tpc)) && can_stop(pid)) {
        debug_save(pid, rdpr(pr::tpc));
        rearm_watchpoints(area);
        // The last save/restore breakpoint deleted during the stop: the instruction executes
        // with the real window counters.
        if (get64(area + dbg::srbp_count) == 0) {
            load_breakpoint_register(area);
            *end = trap_return::retry;
            return true;
        }
    }
    leave_window_mode();
    *end = step_over(pid, area, after_step::window_mode);
    return true;
}

bool trap_watch_step(uint32_t tt) {
    const uint32_t pid = get_pid();
    const uint64_t area = debug_p[pid];
    if (area == 0 || tt > dbg::last_watchable) {
        return false;
    }
    const uint64_t bitmap = rdpr(pr::tl) <= 1 ? dbg::trap_watch_tl1 : dbg::trap_watch_tl2;
    const uint64_t word = get64(area + bitmap + (tt / 64) * 8);
    if ((word & (uint64_t{1} << (tt % 64))) == 0 || !can_stop(pid)) {
        return false;
    }
    debug_save(pid, rdpr(pr::tpc));
    rearm_watchpoints(area);
    return true;
}

uint64_t postdb_request(uint64_t, uint64_t op, uint64_t a, uint64_t b, uint64_t c) {
    const uint64_t area = debug_p[get_pid()];
    int rc = -1;
    if (area != 0) {
        switch (op) {
            case postdb_op::set_ibp:
                rc = postdb_set_vemtraiii_ibp(area, a);
                break;
            case postdb_op::del_ibp:
                rc = postdb_del_vemtraiii_ibp(area, a);
                break;
            case postdb_op::set_srbp:
                rc = postdb_set_srbp(area, a);
                break;
            case postdb_op::del_srbp:
                rc = postdb_del_srbp(area, a);
                break;
            case postdb_op::ignore_bp:
                rc = postdb_ignore_bp(area, a);
                break;
            case postdb_op::enable_bp:
                rc = postdb_enable_bp(area, a);
                break;
            case postdb_op::set_trap:
                rc = a > 0xffff ? -1
                                : postdb_set_trap_watch(area, static_cast<uint32_t>(a),
                                                        static_cast<uint32_t>(b & 3));
                break;
            case postdb_op::del_trap:
                rc = a > 0xffff ? -1
                                : postdb_del_trap_watch(area, static_cast<uint32_t>(a),
                                                        static_cast<uint32_t>(b & 3));
                break;
            case postdb_op::set_wpt:
                rc = postdb_set_vemtra_wpt(area, a, b, c & 0xff, (c >> 8) & 0xff);
                break;
            case postdb_op::del_wpt:
                rc = postdb_del_vemtra_wpt(area, a);
                break;
            case postdb_op::single_step:
                rc = postdb_single_step(area);
                break;
            case postdb_op::resume:
                // Only a stopped program can be let go on: the monitor context is the caller.
                rc = in_monitor_context() ? postdb_continue(area) : -1;
                break;
            default:
                break;
        }
    }
    return static_cast<uint32_t>(rc);
}

uint32_t enter_debugger() {
    const uint32_t pid = get_pid();
    const uint64_t area = debug_p[pid];
    if (area == 0 || xir_p[pid] == 0) {
        printf("debugger: this processor has no debugger area or saved-state record\n");
        return 2;
    }
    if (!monitor_context_available()) {
        printf("debugger: this image has no monitor context\n");
        return 2;
    }
    if (in_monitor_context()) {
        printf("debugger: already stopped\n");
        return 2;
    }
    put64(area + dbg::request_entry, image_addr(reinterpret_cast<const void*>(postdb_request)));
    debugger_entry();
    return 1;
}

}  // namespace fw
