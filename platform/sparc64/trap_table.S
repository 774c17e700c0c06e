/* The trap table, from image offset 0x20 (the 32 bytes before it are the image header) to
 * 0x6000 (where the test-table pointer follows). 32 bytes per trap type:
 *   0x0020 ... 0x3fff  traps taken at trap level 0, types 1 ... 0x1ff
 *   0x4000 ... 0x5fff  traps taken at trap level above 0, types 0 ... 0xff only; the image's
 *                      test-table pointer and code lie where its types 0x100 and up would be.
 * The power-on slot at 0x20 branches to the image's start point, which each image's link names
 * torvel_image_start. Types 0x180 ... 0x1ff have no entry: their slots hold zero words. Every
 * other slot stops the processor (fw::halt) until its handler exists. */

	.section .trap_table, "ax", @progbits

/* One slot: a branch (annulled, so nothing in the slot runs after it), padded to 32 bytes. */
	.macro	trap_slot target
	ba,a	\target
	.rept	7
	nop
	.endr
	.endm

	.globl	torvel_trap_table
	.type	torvel_trap_table, #function
torvel_trap_table:
	trap_slot torvel_image_start
	.rept	0x180 - 2
	trap_slot _ZN2fw4haltEv
	.endr
	.skip	0x80 * 32

	.rept	0x100
	trap_slot _ZN2fw4haltEv
	.endr
	.size	torvel_trap_table, . - torvel_trap_table

	.section .note.GNU-stack, "", @progbits
