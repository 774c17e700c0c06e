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
