/* The trap entry paths the trap table's slots lead to: the window spill, fill and clean-window
 * handlers, and the common entry that hands a trap to fw::trap_entry and ends it as that answers:
 * continue after the trapping instruction, execute it again, or unwind to the innermost recovery
 * point. */

/* The word of `membar #Sync`: two of them after a call's delay slot and one more instruction
 * mark a recovery point (fw::recovery_call). */
#define MEMBAR_SYNC	0x8143e040
/* tstate after an unwind: default address space 0x80, pstate 0x16 (privileged, interrupts and
 * floating point enabled); the current window is or-ed in. */
#define UNWIND_TSTATE	0x80001600
/* Frames the unwinder walks before it gives up: more than the windows and any call chain the
 * firmware builds. */
#define UNWIND_FRAMES	64
/* The 64-bit stack bias: a frame's register save area starts at %sp + 2047. */
#define STACK_BIAS	2047
/* The data-cache-unit control register and its data MMU enable. */
#define ASI_DCU_CONTROL	0x45
#define DCU_DMMU	8

/* The sixteen window registers in save-area order: locals 0 ... 7, then ins 0 ... 7. Each use
 * gives the register and its offset in the save area. */
	.macro	window_regs op
	\op	%l0, 0
	\op	%l1, 8
	\op	%l2, 16
	\op	%l3, 24
	\op	%l4, 32
	\op	%l5, 40
	\op	%l6, 48
	\op	%l7, 56
	\op	%i0, 64
	\op	%i1, 72
	\op	%i2, 80
	\op	%i3, 88
	\op	%i4, 96
	\op	%i5, 104
	\op	%i6, 112
	\op	%i7, 120
	.endm

	.macro	spill_reg reg, off
	stxa	\reg, [%sp + STACK_BIAS + \off] %asi
	.endm

	.macro	fill_reg reg, off
	ldxa	[%sp + STACK_BIAS + \off] %asi, \reg
	.endm

/* Spill, normal windows set 0: the window's locals and ins go to its stack through the
 * physical, non-cacheable space, which holds the stack whatever the MMU state. */
	.section .text.trap_spill, "ax", @progbits
	.align	32
	.globl	torvel_trap_spill
	.type	torvel_trap_spill, #function
torvel_trap_spill:
	wr	%g0, 0x15, %asi
	window_regs spill_reg
	saved
	retry
	.size	torvel_trap_spill, . - torvel_trap_spill

/* Fill, normal windows set 0: the reverse of the spill. */
	.section .text.trap_fill, "ax", @progbits
	.align	32
	.globl	torvel_trap_fill
	.type	torvel_trap_fill, #function
torvel_trap_fill:
	wr	%g0, 0x15, %asi
	window_regs fill_reg
	restored
	retry
	.size	torvel_trap_fill, . - torvel_trap_fill

/* Clean window: the new window's locals and outs are zeroed and counted as clean. */
	.section .text.trap_clean_window, "ax", @progbits
	.align	32
	.globl	torvel_trap_clean_window
	.type	torvel_trap_clean_window, #function
torvel_trap_clean_window:
	.irp	reg, %l0, %l1, %l2, %l3, %l4, %l5, %l6, %l7, %o0, %o1, %o2, %o3, %o4, %o5, %o6, %o7
	clr	\reg
	.endr
	rdpr	%cleanwin, %g1
	add	%g1, 1, %g1
	and	%g1, 7, %g1
	wrpr	%g1, 0, %cleanwin
	retry
	.size	torvel_trap_clean_window, . - torvel_trap_clean_window

/* Window-trap mode on: the windows in use count as another context's (otherwin 6, cansave and
 * canrestore 0), the real cansave kept in wstate bits 5:3, so that every save and restore
 * traps. Needs no window of its own; uses %g4. */
	.macro	enter_window_mode
	rdpr	%cansave, %g4
	sllx	%g4, 3, %g4
	wrpr	%g4, 0, %wstate
	wrpr	%g0, 0, %cansave
	wrpr	%g0, 0, %canrestore
	wrpr	%g0, 6, %otherwin
	.endm

/* tstate's window := the current one. A debugger stop runs the monitor on the same register
 * file, and the stopped code's windows come back from their stacks into whichever windows are
 * free then: once the entry's window is closed the current window holds the trapped code's
 * registers, wherever it now lies. Uses %g4 and %g5, keeps the condition codes. */
	.macro	trapped_window
	rdpr	%tstate, %g4
	andn	%g4, 0x1f, %g4
	rdpr	%cwp, %g5
	or	%g4, %g5, %g4
	wrpr	%g4, 0, %tstate
	.endm

/* The common entry of every other trap type. The window opened on the trapped code's stack
 * keeps its registers while torvel_trap_dispatch (debugger_context.cpp) hands the trap to
 * fw::trap_entry; its answer in %o0 ends the trap: bits 1:0 done, retry or unwind, bit 2 the
 * debugger's window-trap mode on the way out. In that mode the entry's own save would trap
 * again, so the entry leaves it first (the real counters back from wstate) and tells the
 * dispatch that the trapped code was in it. A spill or fill trap of the other windows has
 * moved the current window to the one it would spill or fill, which holds live registers:
 * the entry goes back to the trapped code's window (tstate's) before its save. */
	.section .text.trap_common, "ax", @progbits
	.align	32
	.globl	torvel_trap_common
	.type	torvel_trap_common, #function
torvel_trap_common:
	/* The entry's frames go on the trapped code's stack by plain stores. That stack may be a
	 * physical SRAM address, which the data MMU does not map: with the data MMU on, every
	 * store would miss, and the miss would trap again on the same stack. So the data MMU is
	 * switched off first, before any other access through an address space, and the entry
	 * runs with it off; %l0 of the entry's window keeps the data-cache-unit control for the
	 * way out. */
	ldxa	[%g0] ASI_DCU_CONTROL, %g1
	andn	%g1, DCU_DMMU, %g4
	stxa	%g4, [%g0] ASI_DCU_CONTROL
	membar	#Sync
	stxa	%g0, [%g0] 0x60
	membar	#Sync
	rdpr	%otherwin, %g5
	brz,pt	%g5, 4f
	 rdpr	%tstate, %g4
	and	%g4, 0x1f, %g4
	wrpr	%g4, 0, %cwp
	rdpr	%wstate, %g4
	srlx	%g4, 3, %g4
	and	%g4, 7, %g4
	wrpr	%g4, 0, %cansave
	mov	6, %g5
	sub	%g5, %g4, %g5
	wrpr	%g5, 0, %canrestore
	wrpr	%g0, 0, %otherwin
	mov	1, %g5
4:	save	%sp, -192, %sp
	mov	%g1, %l0
	mov	%g5, %o1
	call	torvel_trap_dispatch
	 rdpr	%tt, %o0
	stxa	%l0, [%g0] ASI_DCU_CONTROL
	membar	#Sync
	andcc	%o0, 4, %g0
	bne,pn	%icc, 5f
	 and	%o0, 3, %o0
	cmp	%o0, 1
	be,pn	%icc, 1f
	 cmp	%o0, 2
	be,pn	%icc, torvel_trap_unwind
	 clr	%g4
	restore
	trapped_window
	done
1:	restore
	trapped_window
	retry
	/* The same ends with window-trap mode entered once the entry's window is closed. */
5:	cmp	%o0, 2
	be,pn	%icc, torvel_trap_unwind
	 mov	1, %g4
	cmp	%o0, 1
	restore
	trapped_window
	enter_window_mode
	be,pn	%icc, 6f
	 nop
	done
6:	retry

/* Unwind: walk the frames from the entry's window outwards until one whose return address is a
 * recovery point's call. That call then ends as if the called function had returned 2, in the
 * recovery point's window, with interrupts enabled. A chain that ends (%fp 0) or runs past
 * UNWIND_FRAMES without one stops the processor. %g4 is 1 when the trap ends in window-trap
 * mode; the walk counts in its bits 31:0 (the counter's tests look at %icc) with that flag in
 * bit 32. */
torvel_trap_unwind:
	sllx	%g4, 32, %g4
	or	%g4, UNWIND_FRAMES, %g4
	sethi	%hi(MEMBAR_SYNC), %g5
	or	%g5, %lo(MEMBAR_SYNC), %g5
2:	membar	#Sync
	andcc	%i7, 3, %g0
	bne,pn	%xcc, 3f
	 nop
	lduw	[%i7 + 12], %g1
	cmp	%g1, %g5
	bne,pt	%icc, 3f
	 lduw	[%i7 + 16], %g1
	cmp	%g1, %g5
	bne,pt	%icc, 3f
	 add	%i7, 8, %g1
	wrpr	%g1, 0, %tnpc
	restore
	mov	2, %o0
	rdpr	%cwp, %g1
	sethi	%hi(UNWIND_TSTATE), %g5
	or	%g5, %lo(UNWIND_TSTATE), %g5
	or	%g5, %g1, %g5
	wrpr	%g5, 0, %tstate
	srlx	%g4, 32, %g4
	brz,pt	%g4, 7f
	 nop
	enter_window_mode
7:	done
3:	brz,pn	%fp, _ZN2fw4haltEv
	 deccc	%g4
	be,pn	%icc, _ZN2fw4haltEv
	 nop
	ba,pt	%xcc, 2b
	 restore
	.size	torvel_trap_common, . - torvel_trap_common

	.section .note.GNU-stack, "", @progbits
