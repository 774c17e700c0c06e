/* The loader PROM, linked where the emulated machine maps it. Read-only: no data or bss. */
ENTRY(loader_table)
SECTIONS
{
  . = 0x1fff0000000;
  .loader.table : { KEEP(*(.loader.table)) }
  ASSERT(SIZEOF(.loader.table) == 0x8000, "the loader's trap table must fill both halves")
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.* .bss .bss.* COMMON) }
  ASSERT(SIZEOF(.data) == 0, "the loader runs from read-only PROM: no data or bss")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
