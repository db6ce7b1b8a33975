/* The RP2040 without the SDK: code and constants in flash (XIP), the code
 * that runs while a frame plays copied into SRAM (libgcc's too: the
 * Cortex-M0+ divides in software), the stack at the top of the 4 KB scratch
 * bank.  Names as the SDK's linker scripts give them. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x10000000, LENGTH = 16M
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 256K
    SCRATCH_Y (rwx) : ORIGIN = 0x20041000, LENGTH = 4K
}
ENTRY(rastrum_reset)
SECTIONS
{
    .text : {
        KEEP(*(.vectors))
        *(EXCLUDE_FILE(*rastrum_player.o *libgcc.a:*) .text*)
        *(.rodata*)
    } > FLASH
    .data : {
        . = ALIGN(4);
        __data_start__ = .;
        *(.time_critical*)
        *rastrum_player.o(.text*)
        *libgcc.a:*(.text*)
        *(.data*)
        . = ALIGN(4);
        __data_end__ = .;
    } > RAM AT > FLASH
    __data_source__ = LOADADDR(.data);
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start__ = .;
        *(.bss*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end__ = .;
    } > RAM
    __end__ = .;
    __StackLimit = ORIGIN(RAM) + LENGTH(RAM);
    __StackTop = ORIGIN(SCRATCH_Y) + LENGTH(SCRATCH_Y);
    __flash_end__ = LOADADDR(.data) + SIZEOF(.data);
}
