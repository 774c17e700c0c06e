/*
 * Gathers the subsystems' own reset functions into one call, so that file-local state, such as the
 * debugger's pending steps, can be cleared from outside.
 */
#include "start/board_state.h"

#include "board/reset_reason.h"
#include "cpu/dump.h"
#include "dcb/command.h"
#include "dcb/pointers.h"
#include "handoff/handoff.h"
#include "io/tavrik/tavrik.h"
#include "postdb/postdb.h"
#include "start/post_bss.h"
#include "testfw/console.h"
#include "xcall/xcall.h"

namespace fw {

void reset_board_state() {
    reset_pointers();
    reset_post_bss();
    reset_console_state();
    reset_command_state();
    clear_reset_reasons();
    reset_dump_state();
    reset_ioc_identity();
    reset_pif_info();
    // Without this, a step left pending by an earlier boot could re-arm watchpoints or window mode
    // at the next marker trap.
    reset_debugger_state();
    reset_xcall_state();
}

}  // namespace fw
