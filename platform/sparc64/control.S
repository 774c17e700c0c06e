/* Control transfers of the hardware access interface that are not loads or stores: the
 * recovery-point call, calls and jumps to image addresses, the debugger entry and the
 * processor stop.
 * The symbols are the C++ names of the functions declared in firmware/hw/hw.h. */

/* uint64_t fw::recovery_call(recovery_fn fn, uint64_t arg)
 * uint64_t fw::recovery_call_image(uint64_t addr, uint64_t arg)
 * Both call fn/addr with (arg, 0, 0, 0, 0) from a recovery point. The unwinder recognises a
 * recovery point by its shape: the call, its delay slot, one more instruction, then two
 * `membar #Sync`. An unwind closes the windows above this frame, sets %o0 here to 2 and resumes
 * at the instruction after the delay slot, so a normal return and an unwind both pass through
 * the `mov` that makes %o0 this function's result. */
	.section .text.recovery_call, "ax", @progbits
	.align	32
	.globl	_ZN2fw13recovery_callEPFmmEm
	.type	_ZN2fw13recovery_callEPFmmEm, #function
	.globl	_ZN2fw19recovery_call_imageEmm
	.type	_ZN2fw19recovery_call_imageEmm, #function
_ZN2fw13recovery_callEPFmmEm:
_ZN2fw19recovery_call_imageEmm:
	save	%sp, -176, %sp
	clr	%o1
	clr	%o2
	clr	%o3
	clr	%o4
	call	%i0
	 mov	%i1, %o0
	mov	%o0, %i0
	membar	#Sync
	membar	#Sync
	ret
	 restore
	.size	_ZN2fw13recovery_callEPFmmEm, . - _ZN2fw13recovery_callEPFmmEm
	.size	_ZN2fw19recovery_call_imageEmm, . - _ZN2fw19recovery_call_imageEmm

/* uint64_t fw::call_image(uint64_t addr, uint64_t a0, a1, a2, a3, a4)
 * Shifts the arguments down by one and jumps: the called code returns straight to our caller. */
	.section .text.call_image, "ax", @progbits
	.align	32
	.globl	_ZN2fw10call_imageEmmmmmm
	.type	_ZN2fw10call_imageEmmmmmm, #function
_ZN2fw10call_imageEmmmmmm:
	mov	%o0, %g1
	mov	%o1, %o0
	mov	%o2, %o1
	mov	%o3, %o2
	mov	%o4, %o3
	jmp	%g1
	 mov	%o5, %o4
	.size	_ZN2fw10call_imageEmmmmmm, . - _ZN2fw10call_imageEmmmmmm

/* void fw::jump_image(uint64_t addr)
 * The caller has set tl (1) and tstate; retry continues at addr at the trap level, pstate,
 * address space and window that tstate holds. */
	.section .text.jump_image, "ax", @progbits
	.align	32
	.globl	_ZN2fw10jump_imageEm
	.type	_ZN2fw10jump_imageEm, #function
_ZN2fw10jump_imageEm:
	wrpr	%o0, 0, %tpc
	add	%o0, 4, %o0
	wrpr	%o0, 0, %tnpc
	retry
	.size	_ZN2fw10jump_imageEm, . - _ZN2fw10jump_imageEm

/* void fw::jump_image_alt_globals(uint64_t addr, uint64_t slots)
 * As jump_image, after loading alternate globals 3 ... 7 from the five doublewords at physical
 * slots (space 0x15) and clearing alternate globals 1 and 2. Only %o registers carry values
 * while the alternate set is selected; retry then puts back the pstate tstate holds. */
	.register %g2, #scratch
	.register %g3, #scratch
	.register %g6, #scratch
	.register %g7, #scratch
	.section .text.jump_image_alt_globals, "ax", @progbits
	.align	32
	.globl	_ZN2fw22jump_image_alt_globalsEmm
	.type	_ZN2fw22jump_image_alt_globalsEmm, #function
_ZN2fw22jump_image_alt_globalsEmm:
	wrpr	%o0, 0, %tpc
	add	%o0, 4, %o0
	wrpr	%o0, 0, %tnpc
	rdpr	%pstate, %o2
	or	%o2, 1, %o2
	wrpr	%o2, 0, %pstate
	ldxa	[%o1] 0x15, %g3
	add	%o1, 8, %o1
	ldxa	[%o1] 0x15, %g4
	add	%o1, 8, %o1
	ldxa	[%o1] 0x15, %g5
	add	%o1, 8, %o1
	ldxa	[%o1] 0x15, %g6
	add	%o1, 8, %o1
	ldxa	[%o1] 0x15, %g7
	clr	%g1
	clr	%g2
	retry
	.size	_ZN2fw22jump_image_alt_globalsEmm, . - _ZN2fw22jump_image_alt_globalsEmm

/* void fw::debugger_entry()
 * The debugger-entry instruction: illtrap 0xfff traps into the debugger, which resumes after it. */
	.section .text.debugger_entry, "ax", @progbits
	.align	32
	.globl	_ZN2fw14debugger_entryEv
	.type	_ZN2fw14debugger_entryEv, #function
_ZN2fw14debugger_entryEv:
	illtrap	0xfff
	retl
	 nop
	.size	_ZN2fw14debugger_entryEv, . - _ZN2fw14debugger_entryEv

/* void torvel_switch_context(uint64_t area, void (*monitor)(), uint64_t stack_top)
 * The debugger's context switch between the stopped program and the monitor. Every register
 * window goes to its stack (flushw); the caller's frame pointer and return address are exchanged
 * with other_fp (area + 0xb0) and other_ret (area + 0xb8), physical through space 0x15, and the
 * return then ends the other context's own call of the switch: the restore in the return's
 * delay slot finds no window to restore and its fill trap loads the other context's window from
 * the stack other_fp names. Without another context yet (other_ret 0) the monitor starts on the
 * stack that ends at stack_top, in a frame whose frame pointer is 0, so that an unwind in the
 * monitor ends there rather than on the program's stack; the monitor never returns. */
	.section .text.switch_context, "ax", @progbits
	.align	32
	.globl	torvel_switch_context
	.type	torvel_switch_context, #function
torvel_switch_context:
	save	%sp, -192, %sp
	flushw
	rd	%asi, %l2
	wr	%g0, 0x15, %asi
	ldxa	[%i0 + 0xb0] %asi, %l0
	ldxa	[%i0 + 0xb8] %asi, %l1
	stxa	%fp, [%i0 + 0xb0] %asi
	stxa	%i7, [%i0 + 0xb8] %asi
	membar	#Sync
	brz,pn	%l1, 1f
	 wr	%l2, 0, %asi
	mov	%l0, %fp
	mov	%l1, %i7
	ret
	 restore
1:	sub	%i2, 2047 + 192, %sp
	clr	%fp
	call	%i1
	 nop
	call	_ZN2fw4haltEv
	 nop
	.size	torvel_switch_context, . - torvel_switch_context

/* void fw::store_normal_globals(uint64_t at), void fw::load_normal_globals(uint64_t at)
 * Called with the alternate globals selected: the normal globals 1 ... 7 to or from the seven
 * doublewords at physical `at`. Only %o registers carry values while the normal set is
 * selected; pstate and %asi are put back as they were. */
	.section .text.normal_globals, "ax", @progbits
	.align	32
	.globl	_ZN2fw20store_normal_globalsEm
	.type	_ZN2fw20store_normal_globalsEm, #function
_ZN2fw20store_normal_globalsEm:
	rd	%asi, %o3
	wr	%g0, 0x15, %asi
	rdpr	%pstate, %o1
	andn	%o1, 1, %o2
	wrpr	%o2, 0, %pstate
	stxa	%g1, [%o0 + 0] %asi
	stxa	%g2, [%o0 + 8] %asi
	stxa	%g3, [%o0 + 16] %asi
	stxa	%g4, [%o0 + 24] %asi
	stxa	%g5, [%o0 + 32] %asi
	stxa	%g6, [%o0 + 40] %asi
	stxa	%g7, [%o0 + 48] %asi
	membar	#Sync
	wrpr	%o1, 0, %pstate
	retl
	 wr	%o3, 0, %asi
	.size	_ZN2fw20store_normal_globalsEm, . - _ZN2fw20store_normal_globalsEm

	.globl	_ZN2fw19load_normal_globalsEm
	.type	_ZN2fw19load_normal_globalsEm, #function
_ZN2fw19load_normal_globalsEm:
	rd	%asi, %o3
	wr	%g0, 0x15, %asi
	rdpr	%pstate, %o1
	andn	%o1, 1, %o2
	wrpr	%o2, 0, %pstate
	ldxa	[%o0 + 0] %asi, %g1
	ldxa	[%o0 + 8] %asi, %g2
	ldxa	[%o0 + 16] %asi, %g3
	ldxa	[%o0 + 24] %asi, %g4
	ldxa	[%o0 + 32] %asi, %g5
	ldxa	[%o0 + 40] %asi, %g6
	ldxa	[%o0 + 48] %asi, %g7
	wrpr	%o1, 0, %pstate
	retl
	 wr	%o3, 0, %asi
	.size	_ZN2fw19load_normal_globalsEm, . - _ZN2fw19load_normal_globalsEm

/* The debugger's step marker: illtrap 0xffe, the instruction the step over an instruction
 * continues into. */
	.section .text.step_marker, "ax", @progbits
	.align	4
	.globl	torvel_step_marker
	.type	torvel_step_marker, #function
torvel_step_marker:
	illtrap	0xffe
	.size	torvel_step_marker, . - torvel_step_marker

/* void fw::halt()
 * Interrupts off, then a branch to itself. Also the target of every trap slot that has no
 * handler yet, where %g1 is a global of whichever set the trap selected. */
	.section .text.halt, "ax", @progbits
	.align	32
	.globl	_ZN2fw4haltEv
	.type	_ZN2fw4haltEv, #function
_ZN2fw4haltEv:
	rdpr	%pstate, %g1
	andn	%g1, 2, %g1
	wrpr	%g1, 0, %pstate
1:	ba,a	1b
	.size	_ZN2fw4haltEv, . - _ZN2fw4haltEv

	.section .note.GNU-stack, "", @progbits
