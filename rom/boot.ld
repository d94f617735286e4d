/* The built-in boot ROM: 192 KB mapped at 0xFC0000, where the machine looks
   for a 192 KB operating system image. The header comes first, then code and
   constant data; the rest of the image is filled with 0xFF (erased EPROM).
   Variables live in low RAM above the exception vectors; the ROM itself
   clears them, nothing is copied from the image. */

OUTPUT_FORMAT("elf32-m68k")
OUTPUT_ARCH(m68k)
ENTRY(ResetEntry)

MEMORY
{
    rom     (rx) : ORIGIN = 0xFC0000, LENGTH = 192K
    sysvars (rw) : ORIGIN = 0x000400, LENGTH = 0x400
    tables  (rw) : ORIGIN = 0x000800, LENGTH = 0x800
}

SECTIONS
{
    .rom : {
        KEEP(*(.header))
        *(.text)
        *(.rodata)
        . = LENGTH(rom);
    } > rom = 0xFFFF

    .bss (NOLOAD) : {
        *(.bss)
    } > sysvars

    .tables (NOLOAD) : {
        *(.tables)
    } > tables

    /DISCARD/ : { *(.comment) *(.note*) }
}
