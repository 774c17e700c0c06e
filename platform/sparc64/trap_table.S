/* The trap table, from image offset 0x20 (the 32 bytes before it are the image header) to
 * 0x6000 (where the test-table pointer follows). 32 bytes per trap type:
 *   0x0020 ... 0x3fff  traps taken at trap level 0, types 1 ... 0x1ff
 *   0x4000 ... 0x5fff  traps taken at trap level above 0, types 0 ... 0xff only; the image's
 *                      test-table pointer and code lie where its types 0x100 and up would be.
 * Both halves route a type alike (trap_route): the lower half's power-on slot branches to the
 * image's start point, which each image's link names torvel_image_start; the reset slots (types
 * 2 ... 5 of both halves and the upper half's power-on slot 1) hold the reset pattern, whose
 * branch leads to the reset handler of the type (reset.S); spill 0, fill 0 and clean window go to
 * their window handlers and trap instruction 1 returns at once. Types 0x180 ... 0x1ff have no
 * entry: their slots hold zero words. Every other type goes to the common entry (trap_entry.S). */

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

/* The slot of trap type \tt in the half for trap level 0 (\upper 0) or above 0 (\upper 1). */
	.macro	trap_route tt, upper
	.if	\tt == 1 && \upper == 0
	trap_slot torvel_image_start
	.elseif	\tt == 1
	reset_slot poweron_reset_handler
	.elseif	\tt == 2
	reset_slot watchdog_reset_handler
	.elseif	\tt == 3
	reset_slot external_reset_handler
	.elseif	\tt == 4
	reset_slot software_reset_handler
	.elseif	\tt == 5
	reset_slot red_state_trap_handler
	.elseif	\tt == 0x24
	trap_slot torvel_trap_clean_window
	.elseif	\tt == 0x80
	trap_slot torvel_trap_spill
	.elseif	\tt == 0xc0
	trap_slot torvel_trap_fill
	.elseif	\tt == 0x101
	done
	.rept	7
	nop
	.endr
	.elseif	\tt >= 0x180
	.skip	32
	.else
	trap_slot torvel_trap_common
	.endif
	.endm

/* The slots of trap types \first ... \last - 1 of one half. */
	.macro	trap_half first, last, upper
	.set	trap_type, \first
	.rept	\last - \first
	trap_route trap_type, \upper
	.set	trap_type, trap_type + 1
	.endr
	.endm

	.globl	torvel_trap_table
	.type	torvel_trap_table, #function
torvel_trap_table:
	trap_half 1, 0x200, 0
	trap_half 0, 0x100, 1
	.size	torvel_trap_table, . - torvel_trap_table

	.section .note.GNU-stack, "", @progbits
