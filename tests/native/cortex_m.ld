/* Code and constants from address 0, zeroed data at 0x20000000; the stack's
 * top comes from the command line (--defsym=__stack_top=...), per machine. */
ENTRY(reset)
SECTIONS
{
    . = 0x00000000;
    .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) }
    . = 0x20000000;
    .bss (NOLOAD) : { . = ALIGN(4); __bss_start = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end = .; }
    .data : { *(.data*) }
    ASSERT(SIZEOF(.data) == 0, "initialised data would need copying at start")
}
