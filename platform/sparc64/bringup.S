/* void fw::init_ret_stack()
 * Primes the return-address predictor: eight calls, each to the instruction after its delay
 * slot, push eight return addresses that the following instructions match. The calls overwrite
 * %o7, so they run in a window of their own, opened on the caller's %sp: nothing is stored in
 * it and no frame is needed. The other bring-up routines are C++ (firmware/start/bringup.cpp). */
	.section .text.init_ret_stack, "ax", @progbits
	.align	32
	.globl	_ZN2fw14init_ret_stackEv
	.type	_ZN2fw14init_ret_stackEv, #function
_ZN2fw14init_ret_stackEv:
	save	%sp, 0, %sp
	.rept	8
	call	. + 8
	 nop
	.endr
	ret
	 restore
	.size	_ZN2fw14init_ret_stackEv, . - _ZN2fw14init_ret_stackEv

	.section .note.GNU-stack, "", @progbits
