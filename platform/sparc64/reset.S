/* The reset path: the handlers the reset slots of the trap table branch to, and por_common,
 * the re-initialisation they all end in.
 *
 * A handler starts with the alternate globals selected (the slot's delay slot writes pstate
 * 0x35) and nothing else known: no stack, window counters and trap state as the reset left
 * them, at the highest trap level, where any trap would stop the processor. So everything up
 * to the point where por_common has valid windows is registers only, and the state is saved
 * before any register the record keeps is changed: the handlers touch only alternate globals 1
 * and 2, %asi and the condition codes before alternate globals 3 ... 7 are parked.
 *
 * C++ takes over where it can run: once the window counters are set and the processor index
 * is final, por_common calls fw::get_stack on a small per-processor reset stack, then, on the
 * stack get_stack names, fw::init_fpu_reg (firmware/start/reset.cpp, which the host's
 * por_common calls too). The last step leaves the trap level with `done` into the image's torvel_main
 * (torvel_reset_main, set by each image's link), whose return ends in fw::halt.
 *
 * The saved-state routines (save_state.S) are entered with jmpl, the record in %g1 and the
 * return address in %g7. */
#include "reset_layout.h"

	.register %g2, #scratch
	.register %g3, #scratch
	.register %g6, #scratch
	.register %g7, #scratch

/* Trap table base while on the reset path: the base of the boot-bus space. */
#define BOOTBUS_BASE		0x7fff0000000
/* The boot-bus controller register whose bit 0 tells which processor chip this is. */
#define CHIP_POSITION_REG	0x7fff0800050
/* tstate for the done into torvel_main: address space 0x80, pstate privileged only, cwp 0,
 * condition codes 0. */
#define MAIN_TSTATE		0x80000400
/* The 64-bit stack bias plus one minimum frame: %sp sits this far below the stack top. */
#define STACK_BIAS_AND_FRAME	0x8af
/* The reset stack of each processor, for get_stack: it goes a few calls deep and keeps a
 * directory entry in its frame. */
#define RESET_STACK_SHIFT	10
#define RESET_STACK_SIZE	(1 << RESET_STACK_SHIFT)
#define MAX_CPUS		4

/* \impl := implementation number, bits 47:32 of ver. */
	.macro	cpu_impl impl
	rdpr	%ver, \impl
	sllx	\impl, 16, \impl
	srlx	\impl, 48, \impl
	.endm

/* \pid := processor index, computed in \pid and \tmp only: bit 17 of the system-bus
 * configuration register, plus twice the core id (bit 0 of address 0x10 of space 0x63) on
 * processors with two cores per chip. */
	.macro	cpu_index pid, tmp
	cpu_impl \tmp
	cmp	\tmp, IMPL_FIRST_DUAL_CORE
	ldxa	[%g0] ASI_SYSBUS_CONFIG, \pid
	srlx	\pid, 17, \pid
	blu,pt	%xcc, .Lsingle\@
	 and	\pid, 1, \pid
	mov	0x10, \tmp
	ldxa	[\tmp] ASI_CORE_REGS, \tmp
	and	\tmp, 1, \tmp
	sllx	\tmp, 1, \tmp
	add	\pid, \tmp, \pid
.Lsingle\@:
	.endm

/* \dst := \array[index], where \off holds index * 8: an entry of a per-processor pointer
 * array. */
	.macro	per_cpu_word dst, array, off
	sethi	%hi(\array), \dst
	or	\dst, %lo(\array), \dst
	ldx	[\dst + \off], \dst
	.endm

/* A jump to a saved-state routine: %g1 holds the record, %g7 gets the return address. */
	.macro	state_call routine
	sethi	%hi(\routine), %g7
	jmpl	%g7 + %lo(\routine), %g7
	 nop
	.endm

/* The five parked words into the record's alternate globals 3 ... 7 (0xa8 ... 0xc8): straight
 * from the registers ... */
	.macro	park_registers
	.irp	n, 3, 4, 5, 6, 7
	stxa	%g\n, [%g1 + SAVED_ALT_GLOBALS + 8 * \n] %asi
	.endr
	.endm

/* ... or from xir_scratch, whose address is in %g5 (externally initiated reset). */
	.macro	park_from_scratch
	.irp	n, 3, 4, 5, 6, 7
	ldx	[%g5 + 8 * (\n - 3)], %g2
	stxa	%g2, [%g1 + SAVED_ALT_GLOBALS + 8 * \n] %asi
	.endr
	.endm

/* With the record in %g1 (0: this processor has no saved-state area, nothing is written): a
 * record already holding a state gets only the nested reset; otherwise the parked words go in
 * (\park) and the full state is saved. Then por_common with reset kind \kind in %g6. */
	.macro	save_reset_state kind, park
	wr	%g0, ASI_PHYS_IO, %asi
	brz,pn	%g1, .Lreinit\@
	 nop
	lduwa	[%g1 + SAVED_STATE_WORD] %asi, %g2
	brnz,pn	%g2, .Lnested\@
	 nop
	\park
	.if	\kind == RESET_RED_STATE
	stxa	%g0, [%g1 + SAVED_ALT_GLOBALS + 8] %asi
	.endif
	state_call save_state
	ba,a	%xcc, .Lreinit\@
.Lnested\@:
	state_call save_nested
.Lreinit\@:
	ba	%xcc, por_common
	 mov	\kind, %g6
	.endm

	.macro	handler name
	.section .text.\name, "ax", @progbits
	.align	32
	.globl	\name
	.type	\name, #function
\name:
	.endm

/* Watchdog, software-initiated reset and RED-state trap: the processor index in %g2, its
 * saved-state area in %g1, then the save. */
	.macro	state_saving_handler name, kind
	handler	\name
	cpu_index %g2, %g1
	sllx	%g2, 3, %g2
	per_cpu_word %g1, _ZN2fw5xir_pE, %g2
	save_reset_state \kind, park_registers
	.size	\name, . - \name
	.endm

	state_saving_handler watchdog_reset_handler, RESET_WATCHDOG
	state_saving_handler software_reset_handler, RESET_SOFTWARE
	state_saving_handler red_state_trap_handler, RESET_RED_STATE

/* Externally initiated reset: globals 3 ... 7 first go to this processor's xir_scratch words
 * in post_bss, since reaching the saved-state area takes more registers than 1 and 2. The
 * command byte of the processor's reset command area is read and cleared whatever it says;
 * then the save as above, with the parked words from xir_scratch (save_xir_state). */
	handler	external_reset_handler
	cpu_index %g2, %g1
	mulx	%g2, POST_BSS_SIZE, %g1
	sethi	%hi(_ZN2fw8post_bssE + POST_BSS_XIR_SCRATCH), %g2
	or	%g2, %lo(_ZN2fw8post_bssE + POST_BSS_XIR_SCRATCH), %g2
	add	%g1, %g2, %g1
	.irp	n, 3, 4, 5, 6, 7
	stx	%g\n, [%g1 + 8 * (\n - 3)]
	.endr
	mov	%g1, %g5
	cpu_index %g2, %g1
	sllx	%g2, 3, %g2
	per_cpu_word %g1, _ZN2fw9xir_cmd_pE, %g2
	brz,pn	%g1, 1f
	 add	%g1, XIR_COMMAND_BYTE, %g1
	lduba	[%g1] ASI_PHYS_IO, %g3
	stba	%g0, [%g1] ASI_PHYS_IO
1:	per_cpu_word %g1, _ZN2fw5xir_pE, %g2
	save_reset_state RESET_EXTERNAL, park_from_scratch
	.size	external_reset_handler, . - external_reset_handler

/* Power-on: processors from implementation 0x19 start the fast initialisation of their
 * on-chip memories. No state is saved and the path has no reset kind of its own (0). */
	handler	poweron_reset_handler
	cpu_impl %g1
	cmp	%g1, IMPL_FIRST_FAST_INIT
	blu,pt	%xcc, 1f
	 nop
	stxa	%g0, [%g0] ASI_SRAM_INIT
	membar	#Sync
1:	ba	%xcc, por_common
	 mov	0, %g6
	.size	poweron_reset_handler, . - poweron_reset_handler

/* A write of the dispatch control register; the emulator flavour (TORVEL_EMULATED) has none. */
	.macro	dispatch_control_write value
#ifndef TORVEL_EMULATED
	wr	\value, 0, %asr18
#endif
	.endm

/* A write of 0 to address \addr of space \space, then membar #Sync. */
	.macro	clear_asi space, addr
	.if	\addr == 0
	stxa	%g0, [%g0] \space
	.else
	mov	\addr, %g1
	stxa	%g0, [%g1] \space
	.endif
	membar	#Sync
	.endm

/* por_common: the full re-initialisation, entered with the alternate globals selected and the
 * reset kind in alternate %g6, which every step leaves alone. Steps as numbered in
 * docs/reset.md. */
	handler	por_common
	/* 1: eight calls, each to the instruction after its delay slot. */
	.rept	8
	call	. + 8
	 nop
	.endr
	/* 2: trap levels 1 ... 5 cleared; the processor stays at level 5. */
	.irp	level, 1, 2, 3, 4, 5
	wrpr	%g0, \level, %tl
	wrpr	%g0, 0, %tstate
	wrpr	%g0, 0, %tpc
	wrpr	%g0, 0, %tnpc
	.endr
	/* 3: data-cache-unit control 2 and dispatch control 0x1000, then both 0. */
	mov	2, %g1
	stxa	%g1, [%g0] ASI_DCU_CONTROL
	sethi	%hi(0x1000), %g1
	dispatch_control_write %g1
	membar	#Sync
	clear_asi ASI_DCU_CONTROL, 0
	dispatch_control_write %g0
	/* 4: the outgoing interrupt-data registers. */
	.irp	addr, 0x40, 0x48, 0x50, 0x58, 0x60, 0x68, 0x80, 0x88
	clear_asi ASI_INTR_DISPATCH, \addr
	.endr
	/* 5: every global set cleared, but alternate %g6, which carries the reset kind. */
	wrpr	%g0, 0x25, %pstate
	.irp	n, 1, 2, 3, 4, 5, 7
	clr	%g\n
	.endr
	.irp	set, 0x424, 0x824, 0x24
	wrpr	%g0, \set, %pstate
	.irp	n, 1, 2, 3, 4, 5, 6, 7
	clr	%g\n
	.endr
	.endr
	wrpr	%g0, 0x25, %pstate
	/* 6: data-cache-unit control, two data-TLB data-access entries, instruction breakpoint,
	 * error enable, dispatch control. */
	clear_asi ASI_DCU_CONTROL, 0
	clear_asi ASI_DTLB_DATA_ACCESS, 0x38
	clear_asi ASI_DTLB_DATA_ACCESS, 0x40
	clear_asi ASI_INST_BREAKPOINT, 0
	clear_asi ASI_ERROR_ENABLE, 0
	dispatch_control_write %g0
	/* 7 (init_window): windows 7 down to 0, locals and ins cleared; the outs of each window
	 * are the ins of the next. Ends in window 0. */
	mov	8, %g1
2:	sub	%g1, 1, %g1
	wrpr	%g1, 0, %cwp
	.irp	reg, %l0, %l1, %l2, %l3, %l4, %l5, %l6, %l7, %i0, %i1, %i2, %i3, %i4, %i5, %i6, %i7
	clr	\reg
	.endr
	brnz,pt	%g1, 2b
	 nop
	/* 8: tick compare, system tick compare and clear-soft-interrupt all ones. */
	mov	-1, %g1
	wr	%g1, 0, %asr23
	wr	%g1, 0, %asr25
	wr	%g1, 0, %asr21
	/* 9: the boot-bus trap table, one window in use and six free and clean. */
	setx	BOOTBUS_BASE, %g2, %g1
	wrpr	%g1, 0, %tba
	wrpr	%g0, 0, %wstate
	wrpr	%g0, 6, %cansave
	wrpr	%g0, 0, %canrestore
	wrpr	%g0, 6, %cleanwin
	wrpr	%g0, 0, %otherwin
	/* 10 (ostrel_init): bit 0 of the boot-bus controller register into the chip bit of this
	 * processor, bit 17 of the system-bus configuration register on single-core models, bit
	 * 0 of the interrupt-id register otherwise. The processor index is final from here on. */
	setx	CHIP_POSITION_REG, %g2, %g1
	lduwa	[%g1] ASI_PHYS_IO, %g1
	and	%g1, 0x1f, %g1
	and	%g1, 1, %g1
	cpu_impl %g2
	cmp	%g2, IMPL_FIRST_DUAL_CORE
	bgeu,pn	%xcc, 3f
	 nop
	ldxa	[%g0] ASI_SYSBUS_CONFIG, %g2
	sethi	%hi(1 << 17), %g3
	andn	%g2, %g3, %g2
	sllx	%g1, 17, %g1
	or	%g2, %g1, %g2
	ba	%xcc, 4f
	 stxa	%g2, [%g0] ASI_SYSBUS_CONFIG
3:	ldxa	[%g0] ASI_CORE_REGS, %g2
	andn	%g2, 1, %g2
	or	%g2, %g1, %g2
	stxa	%g2, [%g0] ASI_CORE_REGS
4:	membar	#Sync
	/* 11 (common_code): get_stack, in C++ on this processor's reset stack. */
	cpu_index %g2, %g1
	sllx	%g2, RESET_STACK_SHIFT, %g2
	set	torvel_reset_stacks + RESET_STACK_SIZE - STACK_BIAS_AND_FRAME, %g1
	add	%g1, %g2, %sp
	call	_ZN2fw9get_stackEv
	 clr	%fp
	/* The stack top rounded down to 16 bytes, less bias and frame. */
	andn	%o0, 15, %o0
	sub	%o0, STACK_BIAS_AND_FRAME, %sp
	clr	%fp
	/* 12 (init_fpu_reg). */
	call	_ZN2fw12init_fpu_regEv
	 nop
	/* 13. */
	mov	0xff, %g1
	sethi	%hi(_ZN2fw11sema_zarnetE), %g2
	stb	%g1, [%g2 + %lo(_ZN2fw11sema_zarnetE)]
	/* 14: done into torvel_main(reset kind) at trap level 0, window 0; its return lands in
	 * fw::halt. */
	wrpr	%g0, 1, %tl
	set	MAIN_TSTATE, %g1
	wrpr	%g1, 0, %tstate
	set	torvel_reset_main, %g1
	wrpr	%g1, 0, %tnpc
	set	_ZN2fw4haltEv - 8, %o7
	mov	%g6, %o0
	done
	.size	por_common, . - por_common

	.section .bss.reset_stacks, "aw", @nobits
	.align	16
torvel_reset_stacks:
	.skip	MAX_CPUS * RESET_STACK_SIZE
	.size	torvel_reset_stacks, . - torvel_reset_stacks

	.section .note.GNU-stack, "", @progbits
