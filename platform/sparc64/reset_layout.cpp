// The constants of reset_layout.h, which the assembly reset path uses, checked against the C++
// definitions they mirror: a change on either side stops the build instead of letting the
// assembly write a field the SC reads elsewhere.
#include "reset_layout.h"

#include <cstddef>

#include "hw/hw.h"
#include "start/post_bss.h"
#include "start/reset.h"
#include "start/save_state.h"

namespace fw {

// Compares macros of the assembly header with constants of the asi, pstate, reset and saved
// namespaces, and with the compiler's own layout of post_bss_record. The numbers are written twice
// because an assembler cannot read the C++ definitions. The conditions are evaluated while
// compiling, so nothing here runs or takes space in the firmware. A macro is covered only when a
// condition names it, so a new one needs its own clause.
static_assert(ASI_PHYS_IO == asi::phys_io && ASI_SRAM_INIT == asi::sram_init &&
              ASI_DCU_CONTROL == asi::dcu_control &&
              ASI_INTR_DISPATCH_STATUS == asi::intr_dispatch_status &&
              ASI_SYSBUS_CONFIG == asi::sysbus_config && ASI_ERROR_ENABLE == asi::error_enable &&
              ASI_ASYNC_FAULT_STATUS == asi::async_fault_status &&
              ASI_ASYNC_FAULT_ADDR == asi::async_fault_addr && ASI_IMMU == asi::immu &&
              ASI_ITLB_DATA_ACCESS == asi::itlb_data_access &&
              ASI_ITLB_TAG_READ == asi::itlb_tag_read && ASI_DMMU == asi::dmmu &&
              ASI_DTLB_DATA_ACCESS == asi::dtlb_data_access &&
              ASI_DTLB_TAG_READ == asi::dtlb_tag_read &&
              ASI_INST_BREAKPOINT == asi::inst_breakpoint && ASI_CORE_REGS == asi::core_regs &&
              ASI_MEM_CONTROLLER == asi::mem_controller &&
              ASI_ECACHE_CONTROL == asi::ecache_control &&
              ASI_INTR_DISPATCH == asi::intr_dispatch && ASI_INTR_RECEIVE == asi::intr_receive);

// The ag, mg and ig bits select which set of global registers is visible, so a mismatch would
// switch the assembly to the wrong set.
static_assert(PSTATE_AG == pstate::ag && PSTATE_PEF == pstate::pef && PSTATE_MG == pstate::mg &&
              PSTATE_IG == pstate::ig);

static_assert(RESET_WATCHDOG == reset::watchdog && RESET_EXTERNAL == reset::external &&
              RESET_SOFTWARE == reset::software && RESET_RED_STATE == reset::red_state);

static_assert(SAVED_SIZE_WORD == saved::size_word && SAVED_STATE_WORD == saved::state_word &&
              SAVED_TICK == saved::tick && SAVED_TL == saved::tl &&
              SAVED_NORMAL_GLOBALS == saved::normal_globals &&
              SAVED_ALT_GLOBALS == saved::alt_globals && SAVED_TRAP_STACK == saved::trap_stack &&
              SAVED_NESTED_OFFSET == saved::nested_offset &&
              SAVED_NESTED_MARKER == saved::nested_marker &&
              SAVED_NESTED_COUNT == saved::nested_count && SAVED_NESTED_OFF == saved::nested_off &&
              SAVED_NESTED_TL == saved::nested_tl && SAVED_NESTED_TICK == saved::nested_tick &&
              SAVED_NESTED_STICK == saved::nested_stick &&
              SAVED_NESTED_TRAP_STACK == saved::nested_trap_stack);
static_assert(XIR_COMMAND_BYTE == saved::xir_command_byte);
// The nested marker is compared a second time, now with nested_section: the section has to begin
// with its marker, both at 0xa50.
static_assert(SAVED_RECORD_SIZE == saved::record_size && SAVED_FULL_STATE == saved::full_state &&
              SAVED_NESTED_RECORDED == saved::nested_recorded &&
              SAVED_NESTED_MARKER == saved::nested_section);

// Growing post_bss_record, or inserting a member ahead of xir_scratch, changes the 152 or the 104
// and stops the build here.
static_assert(POST_BSS_SIZE == sizeof(post_bss_record) &&
              POST_BSS_XIR_SCRATCH == offsetof(post_bss_record, xir_scratch));

}  // namespace fw
