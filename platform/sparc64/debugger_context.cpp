// The debugger's monitor context on the target. The cross-built images do not switch to a
// second context yet: monitor_context_available() says so, the debugger then never stops (its
// breakpoint and watchpoint hits are stepped over, command 0xab fails with one line), and the
// switch is never reached.
#include "hw/hw.h"

extern "C" const unsigned torvel_step_marker[];

namespace fw {

bool monitor_context_available() { return false; }

bool in_monitor_context() { return false; }

void switch_context(uint64_t, void (*)()) { halt(); }

uint64_t step_marker() { return addr_of(torvel_step_marker); }

}  // namespace fw
