/* The loader PROM's trap table and control flow. The emulated machine maps the PROM at
 * physical 0x1fff0000000 and starts at its offset 0x20 in RED state at the highest trap level;
 * the table here has the power-on and reset slots lead to loader_start and every other slot,
 * in both halves, to loader_trap, which reports the trap and parks. The firmware's reset path points
 * tba at the boot-bus base, which the emulator's 41 address bits make this PROM too, so a trap
 * there is reported the same way. */

#define PROM_BASE	0x1fff0000000
/* The loader's own stack, in RAM well above any image, with the 64-bit bias and one frame. */
#define LOADER_STACK	0xf000000
#define TRAP_STACK	0xe000000
#define BIAS_AND_FRAME	0x8af
/* Entry offsets from here up are reset slots: entered at the highest trap level. */
#define UPPER_HALF	0x4000
#define MAXTL		5

	.register %g2, #scratch
	.register %g3, #scratch

	.section .loader.table, "ax", @progbits

	.macro	slot target
	ba,a	\target
	.rept	7
	nop
	.endr
	.endm

	.globl	loader_table
loader_table:
	slot	loader_trap
	/* Power-on at 0x20; the emulator enters every later machine reset at 0x40. */
	slot	loader_start
	slot	loader_start
	.rept	(0x8000 / 32) - 3
	slot	loader_trap
	.endr

	.text
	.align	32
loader_start:
	setx	PROM_BASE, %g2, %g1
	wrpr	%g1, 0, %tba
	wrpr	%g0, 0x14, %pstate
	wrpr	%g0, 0, %tl
	wrpr	%g0, 0, %cwp
	wrpr	%g0, 6, %cansave
	wrpr	%g0, 0, %canrestore
	wrpr	%g0, 0, %otherwin
	wrpr	%g0, 6, %cleanwin
	wrpr	%g0, 0, %wstate
	wr	%g0, 4, %fprs
	stxa	%g0, [%g0] 0x45
	membar	#Sync
	set	LOADER_STACK - BIAS_AND_FRAME, %sp
	clr	%fp
	call	loader_main
	 nop
	mov	%o0, %l0
	call	loader_stack
	 nop
	mov	%o0, %sp
	clr	%fp
	mov	%l0, %g1
	clr	%o7
	sethi	%hi(UPPER_HALF), %g2
	cmp	%g1, %g2
	blu,pt	%xcc, 1f
	 wrpr	%g0, 0x14, %pstate
	/* A reset slot: entered as a reset enters it, at the highest trap level. */
	wrpr	%g0, MAXTL, %tl
1:	jmpl	%g1, %g0
	 nop

/* Any other trap: the data MMU off and sane window counters, so that the report cannot trap
 * again, then loader_trap_report(tt, tl, tpc, tnpc, tstate) on a stack of its own, then park. */
	.align	32
loader_trap:
	stxa	%g0, [%g0] 0x45
	membar	#Sync
	rdpr	%tt, %g1
	rdpr	%tl, %g2
	rdpr	%tpc, %g3
	rdpr	%tnpc, %g4
	rdpr	%tstate, %g5
	wrpr	%g0, 0, %cwp
	wrpr	%g0, 6, %cansave
	wrpr	%g0, 0, %canrestore
	wrpr	%g0, 0, %otherwin
	wrpr	%g0, 6, %cleanwin
	wrpr	%g0, 0, %wstate
	mov	%g1, %o0
	mov	%g2, %o1
	mov	%g3, %o2
	mov	%g4, %o3
	mov	%g5, %o4
	set	TRAP_STACK - BIAS_AND_FRAME, %sp
	call	loader_trap_report
	 clr	%fp
2:	ba,a	2b

	.section .note.GNU-stack, "", @progbits
