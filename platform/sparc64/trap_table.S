/* The trap table, from image offset 0x20 (the 32 bytes before it are the image header) to
 * 0x6000 (where the test-table pointer follows). 32 bytes per trap type:
 *   0x0020 ... 0x3fff  traps taken at trap level 0, types 1 ... 0x1ff
 *   0x4000 ... 0x5fff  traps taken at trap level above 0, types 0 ... 0xff only; the image's
 *                      test-table pointer and code lie where its types 0x100 and up would be.
 * The power-on slot at 0x20 branches to the image's start point, which each image's link names
 * torvel_image_start. The reset slots (types 2 ... 5 of both halves and the upper half's power-on
 * slot 1) hold the reset pattern. Types 0x180 ... 0x1ff have no entry: their slots hold zero
 * words. Every other slot, and for now every reset pattern's branch, leads to fw::halt until its
 * handler exists. */

	.section .trap_table, "ax", @progbits

/* One slot: a branch (annulled, so nothing in the slot runs after it), padded to 32 bytes. */
	.macro	trap_slot target
	ba,a	\target
	.rept	7
	nop
	.endr
	.endm

/* A reset slot: clear the instruction breakpoint, then enter the handler with RED state,
 * floating point, privileged mode and alternate globals set in the branch's delay slot. */
	.macro	reset_slot target
	stxa	%g0, [%g0] 0x60
	membar	#Sync
	ba	\target
	 wrpr	%g0, 0x35, %pstate
	.rept	4
	nop
	.endr
	.endm

	.globl	torvel_trap_table
	.type	torvel_trap_table, #function
torvel_trap_table:
	trap_slot torvel_image_start
	.rept	4
	reset_slot _ZN2fw4haltEv
	.endr
	.rept	0x180 - 6
	trap_slot _ZN2fw4haltEv
	.endr
	.skip	0x80 * 32

	trap_slot _ZN2fw4haltEv
	.rept	5
	reset_slot _ZN2fw4haltEv
	.endr
	.rept	0x100 - 6
	trap_slot _ZN2fw4haltEv
	.endr
	.size	torvel_trap_table, . - torvel_trap_table

	.section .note.GNU-stack, "", @progbits
