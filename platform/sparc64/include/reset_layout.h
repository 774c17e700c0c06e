/* Offsets and constants the assembly reset path (reset.S, save_state.S) shares with the C++
 * firmware: fields of the saved-state record, the place of xir_scratch in the per-processor
 * post_bss record, and the registers and values of the reset sequence. Plain #defines, so that
 * assembly files can include this header; reset_layout.cpp checks them against the C++
 * definitions at compile time. */
#ifndef TORVEL_RESET_LAYOUT_H
#define TORVEL_RESET_LAYOUT_H

/* Address spaces. */
#define ASI_PHYS_IO 0x15
#define ASI_SRAM_INIT 0x40
#define ASI_DCU_CONTROL 0x45
#define ASI_INTR_DISPATCH_STATUS 0x48
#define ASI_SYSBUS_CONFIG 0x4a
#define ASI_ERROR_ENABLE 0x4b
#define ASI_ASYNC_FAULT_STATUS 0x4c
#define ASI_ASYNC_FAULT_ADDR 0x4d
#define ASI_IMMU 0x50
#define ASI_ITLB_DATA_ACCESS 0x55
#define ASI_ITLB_TAG_READ 0x56
#define ASI_DMMU 0x58
#define ASI_DTLB_DATA_ACCESS 0x5d
#define ASI_DTLB_TAG_READ 0x5e
#define ASI_INST_BREAKPOINT 0x60
#define ASI_CORE_REGS 0x63
#define ASI_MEM_CONTROLLER 0x72
#define ASI_ECACHE_CONTROL 0x75
#define ASI_INTR_DISPATCH 0x77
#define ASI_INTR_RECEIVE 0x7f

/* pstate bits: the global-register set selectors and floating-point enable. */
#define PSTATE_AG 0x001
#define PSTATE_PEF 0x010
#define PSTATE_MG 0x400
#define PSTATE_IG 0x800
#define FPRS_FEF 4

/* Processor implementations: two cores per chip from 0x18, fast memory initialisation on reset
 * from 0x19, no second asynchronous fault registers on 0x14. */
#define IMPL_FIRST_DUAL_CORE 0x18
#define IMPL_FIRST_FAST_INIT 0x19
#define IMPL_WITHOUT_SECOND_AFSR 0x14

/* Reset kinds handed to torvel_main. */
#define RESET_WATCHDOG 2
#define RESET_EXTERNAL 3
#define RESET_SOFTWARE 4
#define RESET_RED_STATE 5

/* The saved-state record. */
#define SAVED_SIZE_WORD 0x008
#define SAVED_STATE_WORD 0x00c
#define SAVED_TICK 0x010
#define SAVED_TICK_COMPARE 0x018
#define SAVED_STICK 0x020
#define SAVED_STICK_COMPARE 0x028
#define SAVED_VER 0x030
#define SAVED_TBA 0x038
#define SAVED_TL 0x040
#define SAVED_PIL 0x041 /* then cansave, canrestore, cleanwin, otherwin, wstate */
#define SAVED_Y 0x048
#define SAVED_NORMAL_GLOBALS 0x050
#define SAVED_ALT_GLOBALS 0x090
#define SAVED_MMU_GLOBALS 0x0d0
#define SAVED_INTR_GLOBALS 0x110
#define SAVED_WINDOWS 0x150
#define SAVED_WINDOW_SIZE 0x80
#define SAVED_TRAP_STACK 0x550
#define SAVED_TRAP_LEVEL_SIZE 0x20
#define SAVED_FP_REGS 0x5f0
#define SAVED_FPRS 0x6f0
#define SAVED_FSR 0x6f8
#define SAVED_PRIMARY_CONTEXT 0x700
#define SAVED_SECONDARY_CONTEXT 0x708
#define SAVED_GRAPHICS_STATUS 0x750
#define SAVED_NESTED_OFFSET 0x768
#define SAVED_SECOND_AFSR 0x770
#define SAVED_SECTION_OFFSET 0x7c8
#define SAVED_SECTION_WORD 0x830
#define SAVED_ITLB 0x850
#define SAVED_DTLB 0x950
#define SAVED_NESTED_MARKER 0xa50
#define SAVED_NESTED_COUNT 0xa54
#define SAVED_NESTED_OFF 0xa58
#define SAVED_NESTED_TL 0xa59
#define SAVED_NESTED_TICK 0xa60
#define SAVED_NESTED_STICK 0xa68
#define SAVED_NESTED_TRAP_STACK 0xa70

#define SAVED_RECORD_SIZE 0xb10
#define SAVED_FULL_STATE 0x500
#define SAVED_NESTED_RECORDED 0x100
#define SAVED_SECTION_VALUE 0x100
#define SAVED_TLB_ENTRIES 16

/* MMU register addresses: the data-MMU contexts, the fault and watchpoint registers. */
#define MMU_PRIMARY_CONTEXT 0x08
#define MMU_SECONDARY_CONTEXT 0x10
#define MMU_FAULT_STATUS 0x18
#define MMU_FAULT_ADDR 0x20
#define MMU_VA_WATCHPOINT 0x38
#define MMU_PA_WATCHPOINT 0x40

/* The per-processor post_bss record and its xir_scratch words. */
#define POST_BSS_SIZE 152
#define POST_BSS_XIR_SCRATCH 104
/* Offset of the command byte in the externally-initiated-reset command area. */
#define XIR_COMMAND_BYTE 9

#endif
