/* save_state, save_nested and load_state: the saved-state record (offsets in reset_layout.h)
 * written from and put back into the processor's registers. They run where there is no stack
 * and the windows may be in any state, so they are register-level routines with their own
 * convention rather than C++ functions:
 *   - entered with the alternate globals selected, the record's physical address in %g1 and
 *     the return address in %g7 (jmpl ..., %g7); they return with jmp %g7 + 8;
 *   - they use alternate globals 2 ... 6 as scratch, set %asi to 0x15 (the record is reached
 *     through it) and change the condition codes; %g1 and %g7 are kept.
 * The record is big-endian, as the SC reads it. */
#include "reset_layout.h"

	.register %g2, #scratch
	.register %g3, #scratch
	.register %g6, #scratch
	.register %g7, #scratch

/* The sixteen window registers in record order, locals 0 ... 7 then ins 0 ... 7, each with its
 * offset from the window's first word. */
	.macro	window_regs op, base
	\op	%l0, \base+0
	\op	%l1, \base+8
	\op	%l2, \base+16
	\op	%l3, \base+24
	\op	%l4, \base+32
	\op	%l5, \base+40
	\op	%l6, \base+48
	\op	%l7, \base+56
	\op	%i0, \base+64
	\op	%i1, \base+72
	\op	%i2, \base+80
	\op	%i3, \base+88
	\op	%i4, \base+96
	\op	%i5, \base+104
	\op	%i6, \base+112
	\op	%i7, \base+120
	.endm

	.macro	window_store reg, off
	stxa	\reg, [%g2 + \off] %asi
	.endm

	.macro	window_load reg, off
	ldxa	[%g2 + \off] %asi, \reg
	.endm

/* The eight windows, 0 ... 7, each at SAVED_WINDOWS + w * SAVED_WINDOW_SIZE, through \op; cwp
 * is put back as it was. Only globals survive a write of cwp, so the walk keeps its state in
 * %g2 (the window's place in the record), %g3 (the window) and %g6 (the entry cwp). */
	.macro	walk_windows op
	rdpr	%cwp, %g6
	mov	%g1, %g2
	clr	%g3
.Lwindow\@:
	wrpr	%g3, 0, %cwp
	window_regs \op, SAVED_WINDOWS
	add	%g3, 1, %g3
	cmp	%g3, 8
	bl,pt	%icc, .Lwindow\@
	 add	%g2, SAVED_WINDOW_SIZE, %g2
	wrpr	%g6, 0, %cwp
	.endm

/* Globals 1 ... 7 of the selected set to or from the record at \base, through %l0. */
	.macro	globals_op op, base
	.irp	n, 1, 2, 3, 4, 5, 6, 7
	\op	%g\n, \base+8*\n
	.endr
	.endm

	.macro	global_store reg, off
	stxa	\reg, [%l0 + \off] %asi
	.endm

	.macro	global_load reg, off
	ldxa	[%l0 + \off] %asi, \reg
	.endm

/* The normal, MMU and interrupt global sets through \op. Switching sets hides the alternate
 * globals, so the record address and the return address travel in %l0 and %l1 of the current
 * window meanwhile: callers run this only once the windows are in the record (save) or before
 * they are loaded from it (load). %l2 keeps the entry pstate, %l3 the pstate with no set
 * selected. */
	.macro	walk_global_sets op
	mov	%g1, %l0
	mov	%g7, %l1
	rdpr	%pstate, %l2
	andn	%l2, PSTATE_AG | PSTATE_MG | PSTATE_IG, %l3
	wrpr	%l3, 0, %pstate
	globals_op \op, SAVED_NORMAL_GLOBALS
	wrpr	%l3, PSTATE_MG, %pstate
	globals_op \op, SAVED_MMU_GLOBALS
	wrpr	%l3, PSTATE_IG, %pstate
	globals_op \op, SAVED_INTR_GLOBALS
	wrpr	%l2, 0, %pstate
	mov	%l0, %g1
	mov	%l1, %g7
	.endm

/* The 32 double registers f0 ... f62 at SAVED_FP_REGS through \op. */
	.macro	fp_doubles op
	.irp	n, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62
	\op	%f\n, SAVED_FP_REGS+4*\n
	.endr
	.endm

	.macro	fp_store reg, off
	stda	\reg, [%g1 + \off] %asi
	.endm

	.macro	fp_load reg, off
	ldda	[%g1 + \off] %asi, \reg
	.endm

/* Branches to \skip unless floating point is enabled in both fprs and pstate. */
	.macro	unless_fp_enabled skip
	rd	%fprs, %g2
	andcc	%g2, FPRS_FEF, %g0
	be,pn	%icc, \skip
	 rdpr	%pstate, %g2
	andcc	%g2, PSTATE_PEF, %g0
	be,pn	%icc, \skip
	 nop
	.endm

/* An internal register at address \addr of space \space into the record at \off. */
	.macro	save_asi off, space, addr
	.if	\addr == 0
	ldxa	[%g0] \space, %g2
	.else
	mov	\addr, %g3
	ldxa	[%g3] \space, %g2
	.endif
	stxa	%g2, [%g1 + \off] %asi
	.endm

/* A privileged (rdpr) or ancillary (rd) register into the record: 64 bits at \off, or the
 * byte at \off for the trap level and the window counters. */
	.macro	save_pr reg, off
	rdpr	\reg, %g2
	stxa	%g2, [%g1 + \off] %asi
	.endm

	.macro	save_pr_byte reg, off
	rdpr	\reg, %g2
	stba	%g2, [%g1 + \off] %asi
	.endm

	.macro	load_pr_byte reg, off
	lduba	[%g1 + \off] %asi, %g2
	wrpr	%g2, 0, \reg
	.endm

	.macro	save_asr reg, off
	rd	\reg, %g2
	stxa	%g2, [%g1 + \off] %asi
	.endm

/* Trap levels 5 down to 1 into the record at \base, level k at \base + (k - 1) * 0x20: tpc,
 * tnpc, tstate, tt. tl is left at 0. */
	.macro	save_trap_stack base
	mov	5, %g3
	add	%g1, \base + 4 * SAVED_TRAP_LEVEL_SIZE, %g4
.Llevel\@:
	wrpr	%g3, 0, %tl
	rdpr	%tpc, %g2
	stxa	%g2, [%g4 + 0] %asi
	rdpr	%tnpc, %g2
	stxa	%g2, [%g4 + 8] %asi
	rdpr	%tstate, %g2
	stxa	%g2, [%g4 + 16] %asi
	rdpr	%tt, %g2
	stxa	%g2, [%g4 + 24] %asi
	subcc	%g3, 1, %g3
	bne,pt	%icc, .Llevel\@
	 sub	%g4, SAVED_TRAP_LEVEL_SIZE, %g4
	wrpr	%g0, 0, %tl
	.endm

/* The data-MMU primary context := 0. */
	.macro	clear_primary_context
	mov	MMU_PRIMARY_CONTEXT, %g3
	stxa	%g0, [%g3] ASI_DMMU
	membar	#Sync
	.endm

/* A 32-bit constant into the record at \off. */
	.macro	put_word off, value
	.if	\value == 0
	stwa	%g0, [%g1 + \off] %asi
	.else
	set	\value, %g2
	stwa	%g2, [%g1 + \off] %asi
	.endif
	.endm

/* save_state: every field of the record but the alternate globals, which the caller owns.
 * The windows go first, while every window register still holds what the processor had; the
 * global sets next, carried through the current window's locals, which are in the record by
 * then. The floating-point state register has no store through an address space: it is
 * written with a plain store, which reaches the record's physical address as long as the
 * data MMU is off, as it is on every reset. */
	.section .text.save_state, "ax", @progbits
	.align	32
	.globl	save_state
	.type	save_state, #function
save_state:
	wr	%g0, ASI_PHYS_IO, %asi
	walk_windows window_store
	walk_global_sets global_store
	save_pr	%tick, SAVED_TICK
	save_asr %asr23, SAVED_TICK_COMPARE
	save_asr %asr24, SAVED_STICK
	save_asr %asr25, SAVED_STICK_COMPARE
	save_pr	%ver, SAVED_VER
	save_pr	%tba, SAVED_TBA
	save_pr_byte %tl, SAVED_TL
	save_pr_byte %pil, SAVED_PIL
	save_pr_byte %cansave, SAVED_PIL+1
	save_pr_byte %canrestore, SAVED_PIL+2
	save_pr_byte %cleanwin, SAVED_PIL+3
	save_pr_byte %otherwin, SAVED_PIL+4
	save_pr_byte %wstate, SAVED_PIL+5
	save_asr %y, SAVED_Y
	unless_fp_enabled 1f
	fp_doubles fp_store
	stx	%fsr, [%g1 + SAVED_FSR]
	save_asr %asr19, SAVED_GRAPHICS_STATUS
1:	save_asr %fprs, SAVED_FPRS
	save_asi SAVED_PRIMARY_CONTEXT, ASI_DMMU, MMU_PRIMARY_CONTEXT
	save_asi SAVED_SECONDARY_CONTEXT, ASI_DMMU, MMU_SECONDARY_CONTEXT
	save_asi 0x710, ASI_ASYNC_FAULT_STATUS, 0
	save_asi 0x718, ASI_ASYNC_FAULT_ADDR, 0
	save_asi 0x720, ASI_DCU_CONTROL, 0
	save_asi 0x728, ASI_DMMU, MMU_PA_WATCHPOINT
	save_asi 0x730, ASI_DMMU, MMU_VA_WATCHPOINT
	save_asi 0x738, ASI_INST_BREAKPOINT, 0
#ifdef TORVEL_EMULATED
	/* The emulated processor has no performance or dispatch control: their fields stay 0. */
	stxa	%g0, [%g1 + 0x740] %asi
	stxa	%g0, [%g1 + 0x748] %asi
	save_asr %asr22, 0x758
	stxa	%g0, [%g1 + 0x760] %asi
#else
	save_asr %asr17, 0x740
	save_asr %asr16, 0x748
	save_asr %asr22, 0x758
	save_asr %asr18, 0x760
#endif
	/* The memory controller, in the order the SC reads it. */
	save_asi 0x780, ASI_MEM_CONTROLLER, 0x10
	save_asi 0x788, ASI_MEM_CONTROLLER, 0x18
	save_asi 0x790, ASI_MEM_CONTROLLER, 0x20
	save_asi 0x798, ASI_MEM_CONTROLLER, 0x28
	save_asi 0x7a0, ASI_MEM_CONTROLLER, 0x30
	save_asi 0x7a8, ASI_MEM_CONTROLLER, 0x00
	save_asi 0x7b0, ASI_MEM_CONTROLLER, 0x08
	save_asi 0x7b8, ASI_MEM_CONTROLLER, 0x38
	save_asi 0x7c0, ASI_MEM_CONTROLLER, 0x40
	save_asi 0x7d0, ASI_INTR_DISPATCH_STATUS, 0
	/* Incoming interrupt data. */
	save_asi 0x7d8, ASI_INTR_RECEIVE, 0x40
	save_asi 0x7e0, ASI_INTR_RECEIVE, 0x48
	save_asi 0x7e8, ASI_INTR_RECEIVE, 0x50
	save_asi 0x7f0, ASI_INTR_RECEIVE, 0x58
	save_asi 0x7f8, ASI_INTR_RECEIVE, 0x60
	save_asi 0x800, ASI_INTR_RECEIVE, 0x68
	save_asi 0x808, ASI_INTR_RECEIVE, 0x80
	save_asi 0x810, ASI_INTR_RECEIVE, 0x88
	save_asi 0x818, ASI_SYSBUS_CONFIG, 0
	save_asi 0x820, ASI_ERROR_ENABLE, 0
	save_asi 0x828, ASI_ECACHE_CONTROL, 0
	save_asi 0x838, ASI_IMMU, MMU_FAULT_STATUS
	save_asi 0x840, ASI_DMMU, MMU_FAULT_STATUS
	save_asi 0x848, ASI_DMMU, MMU_FAULT_ADDR
	clear_primary_context
	/* The second asynchronous fault registers, where the model has them. */
	rdpr	%ver, %g2
	sllx	%g2, 16, %g2
	srlx	%g2, 48, %g2
	cmp	%g2, IMPL_WITHOUT_SECOND_AFSR
	be,pn	%icc, 2f
	 nop
	save_asi SAVED_SECOND_AFSR, ASI_ASYNC_FAULT_STATUS, 8
	save_asi SAVED_SECOND_AFSR+8, ASI_ASYNC_FAULT_ADDR, 8
2:	put_word SAVED_SECTION_OFFSET, SAVED_SECTION_WORD
	put_word SAVED_SECTION_WORD, SAVED_SECTION_VALUE
	/* The first sixteen entries of both TLBs: tag, then data. %g3 is the entry's address in
	 * the TLB spaces, %g4 its place in the instruction-TLB part of the record. */
	clr	%g3
	add	%g1, SAVED_ITLB, %g4
3:	ldxa	[%g3] ASI_ITLB_TAG_READ, %g2
	stxa	%g2, [%g4 + 0] %asi
	ldxa	[%g3] ASI_ITLB_DATA_ACCESS, %g2
	stxa	%g2, [%g4 + 8] %asi
	ldxa	[%g3] ASI_DTLB_TAG_READ, %g2
	stxa	%g2, [%g4 + SAVED_DTLB - SAVED_ITLB] %asi
	ldxa	[%g3] ASI_DTLB_DATA_ACCESS, %g2
	stxa	%g2, [%g4 + SAVED_DTLB - SAVED_ITLB + 8] %asi
	add	%g3, 8, %g3
	cmp	%g3, 8 * SAVED_TLB_ENTRIES
	bl,pt	%icc, 3b
	 add	%g4, 16, %g4
	save_trap_stack SAVED_TRAP_STACK
	put_word SAVED_SIZE_WORD, SAVED_RECORD_SIZE
	put_word SAVED_NESTED_OFFSET, SAVED_NESTED_MARKER
	put_word SAVED_NESTED_COUNT, 0
	put_word SAVED_NESTED_MARKER, 0
	put_word SAVED_STATE_WORD, SAVED_FULL_STATE
	jmp	%g7 + 8
	 nop
	.size	save_state, . - save_state

/* save_nested: a reset while the record still holds a state. Unless the byte at 0xa58 asks
 * not to, counts it and records tick, system tick, tl and the trap stack in the nested
 * section, leaving tl at 0 and the primary context at 0. */
	.section .text.save_nested, "ax", @progbits
	.align	32
	.globl	save_nested
	.type	save_nested, #function
save_nested:
	wr	%g0, ASI_PHYS_IO, %asi
	lduba	[%g1 + SAVED_NESTED_OFF] %asi, %g2
	brnz,pn	%g2, 1f
	 nop
	lduwa	[%g1 + SAVED_NESTED_COUNT] %asi, %g2
	add	%g2, 1, %g2
	stwa	%g2, [%g1 + SAVED_NESTED_COUNT] %asi
	save_pr	%tick, SAVED_NESTED_TICK
	save_asr %asr24, SAVED_NESTED_STICK
	save_pr_byte %tl, SAVED_NESTED_TL
	save_trap_stack SAVED_NESTED_TRAP_STACK
	clear_primary_context
	put_word SAVED_NESTED_MARKER, SAVED_NESTED_RECORDED
1:	jmp	%g7 + 8
	 nop
	.size	save_nested, . - save_nested

/* load_state: puts back fprs and, with floating point enabled, the double registers and the
 * floating-point state register (a plain load, as save_state stores it); the normal, MMU and
 * interrupt globals; the eight windows; pil, the window counters, wstate and y; the trap stack
 * and tl; both data-MMU contexts; and tba. The global sets go before the windows, because
 * their walk borrows the current window's locals. */
	.section .text.load_state, "ax", @progbits
	.align	32
	.globl	load_state
	.type	load_state, #function
load_state:
	wr	%g0, ASI_PHYS_IO, %asi
	ldxa	[%g1 + SAVED_FPRS] %asi, %g2
	wr	%g2, 0, %fprs
	unless_fp_enabled 1f
	fp_doubles fp_load
	ldx	[%g1 + SAVED_FSR], %fsr
1:	walk_global_sets global_load
	walk_windows window_load
	load_pr_byte %pil, SAVED_PIL
	load_pr_byte %cansave, SAVED_PIL+1
	load_pr_byte %canrestore, SAVED_PIL+2
	load_pr_byte %cleanwin, SAVED_PIL+3
	load_pr_byte %otherwin, SAVED_PIL+4
	load_pr_byte %wstate, SAVED_PIL+5
	ldxa	[%g1 + SAVED_Y] %asi, %g2
	wr	%g2, 0, %y
	mov	5, %g3
	add	%g1, SAVED_TRAP_STACK + 4 * SAVED_TRAP_LEVEL_SIZE, %g4
2:	wrpr	%g3, 0, %tl
	ldxa	[%g4 + 0] %asi, %g2
	wrpr	%g2, 0, %tpc
	ldxa	[%g4 + 8] %asi, %g2
	wrpr	%g2, 0, %tnpc
	ldxa	[%g4 + 16] %asi, %g2
	wrpr	%g2, 0, %tstate
	ldxa	[%g4 + 24] %asi, %g2
	wrpr	%g2, 0, %tt
	subcc	%g3, 1, %g3
	bne,pt	%icc, 2b
	 sub	%g4, SAVED_TRAP_LEVEL_SIZE, %g4
	lduba	[%g1 + SAVED_TL] %asi, %g2
	wrpr	%g2, 0, %tl
	ldxa	[%g1 + SAVED_PRIMARY_CONTEXT] %asi, %g2
	mov	MMU_PRIMARY_CONTEXT, %g3
	stxa	%g2, [%g3] ASI_DMMU
	membar	#Sync
	ldxa	[%g1 + SAVED_SECONDARY_CONTEXT] %asi, %g2
	mov	MMU_SECONDARY_CONTEXT, %g3
	stxa	%g2, [%g3] ASI_DMMU
	membar	#Sync
	ldxa	[%g1 + SAVED_TBA] %asi, %g2
	wrpr	%g2, 0, %tba
	jmp	%g7 + 8
	 nop
	.size	load_state, . - load_state

	.section .note.GNU-stack, "", @progbits
