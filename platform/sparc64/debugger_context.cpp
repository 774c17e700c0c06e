// The debugger's monitor context on the target: a stack of its own per processor in the
// image's uninitialised data, the switch between the stopped program and the monitor
// (torvel_switch_context in control.S), and the window-trap mode the trap entry sets on its
// way out (trap_entry.S calls torvel_trap_dispatch).
#include "dcb/pointers.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "start/trap_dispatch.h"

extern "C" const unsigned torvel_step_marker[];
extern "C" void torvel_switch_context(uint64_t area, void (*monitor)(), uint64_t stack_top);
extern "C" uint64_t torvel_trap_dispatch(uint32_t tt, uint64_t window_mode);

namespace fw {

namespace {

// The monitor serves the command loop and the commands the SC sends during a stop, trap
// reports included; its frames never reach the program's stack.
constexpr uint64_t monitor_stack_bytes = 0x2000;
alignas(64) uint8_t monitor_stacks[max_cpus][monitor_stack_bytes];
// Per processor: the monitor has been started (its context is in the debugger area's
// other_fp/other_ret whenever the program runs), and whether it is the context running now.
bool monitor_started[max_cpus];
bool monitor_runs[max_cpus];
// Per processor: whether the trap being handled ends in window-trap mode.
bool window_mode_exit[max_cpus];

uint32_t pid() {
    const uint32_t p = get_pid();
    return p < max_cpus ? p : 0;
}

}  // namespace

bool monitor_context_available() { return true; }

bool in_monitor_context() { return monitor_runs[pid()]; }

void switch_context(uint64_t area, void (*monitor)()) {
    const uint32_t p = pid();
    monitor_runs[p] = !monitor_runs[p];
    // The switch starts the monitor when other_ret is 0: the first stop clears it, whatever an
    // earlier run of the image left in the SRAM area.
    if (!monitor_started[p]) {
        monitor_started[p] = true;
        stxa(area + 0xb8, asi::phys_io, 0);
        membar_sync();
    }
    torvel_switch_context(area, monitor, addr_of(monitor_stacks[p] + monitor_stack_bytes));
}

uint64_t step_marker() { return addr_of(torvel_step_marker); }

bool window_mode_at_trap_exit(bool on) {
    window_mode_exit[pid()] = on;
    return true;
}

}  // namespace fw

// The common trap entry's call: the trap's answer in bits 1:0, and bit 2 when the trap ends in
// window-trap mode. `window_mode` says whether the trapped code was in that mode (the entry has
// left it); that holds unless the handler decides otherwise. A trap taken while another is
// handled keeps the outer one's decision.
extern "C" uint64_t torvel_trap_dispatch(uint32_t tt, uint64_t window_mode) {
    const uint32_t p = fw::pid();
    const bool outer = fw::window_mode_exit[p];
    fw::window_mode_exit[p] = window_mode != 0;
    const auto end = static_cast<uint64_t>(fw::trap_entry(tt));
    const bool mode = fw::window_mode_exit[p];
    fw::window_mode_exit[p] = outer;
    return end | (mode ? 4 : 0);
}
