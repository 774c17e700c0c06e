/* The start points of the images: exp_start_point, pci_start_point and nuvaro_start_point
 * (C linkage, firmware/images/start_points.h). A loader that has brought the processor up and
 * given it a stack jumps here through the power-on slot at image offset 0x20; a start point never
 * returns.
 *
 * Writing cwp changes which window the %i/%l/%o names refer to, so this cannot run inside a
 * compiled function: the stack pointer is carried across the window change in %g1 (globals are
 * not windowed) and put back as window 0's %sp. Then the trap base becomes the image's own table
 * (the image runs at its link address 0), the window counters describe one window in use and six
 * free and clean, and the branch leaves for the image's main loop with that stack.
 *
 * All three live in the common core; each sits in its own section, and the link keeps only the
 * one its image names torvel_image_start, so the other images need not define its main loop. */

	.macro	start_point name, main
	.section .text.\name, "ax", @progbits
	.align	32
	.globl	\name
	.type	\name, #function
\name:
	mov	%sp, %g1
	wrpr	%g0, 0, %cwp
	mov	%g1, %sp
	wrpr	%g0, 0, %tba
	wrpr	%g0, 6, %cansave
	wrpr	%g0, 0, %canrestore
	wrpr	%g0, 0, %otherwin
	wrpr	%g0, 6, %cleanwin
	ba,a	\main
	.size	\name, . - \name
	.endm

	start_point exp_start_point, exp_post_main
	start_point pci_start_point, pci_post_main
	start_point nuvaro_start_point, nuvaro_post_main

	.section .note.GNU-stack, "", @progbits
