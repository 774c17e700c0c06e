/* Layout of a flat image, linked to run at address 0:
 *   0x0000  image header (32 bytes)
 *   0x0020  trap table, up to 0x6000
 *   0x6000  test-table pointer (8 bytes)
 *   then code, read-only data (tables and strings), data and bss.
 * The .bin is the memory image from 0 to the end of .bss: bss is carried as zero bytes (objcopy
 * gives it contents), so a copy of the image into memory starts with its bss already clear and
 * no start-up code has to clear it.
 * torvel_image_end is one past the last byte of the image.
 * Each image's link defines torvel_image_start, the target of the power-on slot at 0x20. */

OUTPUT_FORMAT("elf64-sparc")
OUTPUT_ARCH(sparc:v9)
ENTRY(torvel_trap_table)

SECTIONS
{
	.image.header 0 : { KEEP(*(.image.header)) }
	.trap_table 0x20 : { KEEP(*(.trap_table)) }
	.image.ttp 0x6000 : { KEEP(*(.image.ttp)) }

	.text ALIGN(32) : {
		/* The boot-firmware decoder, which the download copies as one block of 0x3000 bytes
		 * and runs from the copy: its routines together, bzero_phys first. */
		torvel_relvin_block = .;
		KEEP(*(SORT(.text.relvin_block.*)))
		torvel_relvin_block_end = .;
		/* Entry points only the SC calls, which nothing in the image references. */
		KEEP(*(.text.sc_entry.*))
		*(.text .text.*)
	}
	.rodata ALIGN(8) : { *(.rodata .rodata.*) }
	.data ALIGN(8) : { *(.data .data.*) }
	.bss ALIGN(8) : { *(.bss .bss.*) *(COMMON) }
	torvel_image_end = .;

	/* Nothing runs constructors before the start point: dynamic initialisation must not exist. */
	.init_array : { *(.init_array .init_array.*) *(.ctors .ctors.*) }

	/DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(ADDR(.image.header) == 0 && SIZEOF(.image.header) == 32,
       "the image header must be the 32 bytes at image offset 0")
ASSERT(ADDR(.trap_table) == 0x20 && ADDR(.trap_table) + SIZEOF(.trap_table) == 0x6000,
       "the trap table must fill image offsets 0x20 to 0x6000")
ASSERT(ADDR(.image.ttp) == 0x6000 && SIZEOF(.image.ttp) == 8,
       "the test-table pointer must be the 8 bytes at image offset 0x6000")
ASSERT(SIZEOF(.init_array) == 0,
       "the image has objects with dynamic initialisation, which nothing would run")
ASSERT(torvel_relvin_block_end - torvel_relvin_block <= 0x3000,
       "the boot-firmware decoder must fit in the 0x3000 bytes the download copies")
ASSERT(torvel_trap_table == 0x20, "the power-on slot must be at image offset 0x20")
