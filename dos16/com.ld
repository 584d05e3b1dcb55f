/* A .COM file: one segment, loaded at offset 0x100 after the PSP. The program's code block
   comes first (DOS starts at the file's first byte), then code, constants and data; .bss (the
   resident C++ stack among it) is cleared at start-up and ends the image, after which the
   program's data segment starts at the next paragraph. Linked to ELF first and then copied
   out as bytes: linking straight to a binary output placed C++ inline variables at 0. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(dos16_com_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.code_block))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __image_end = .;

    /* Nothing may need running before main: the programs have no constructors. */
    .init_array : { *(.init_array*) *(.ctors*) }

    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors*) }
}

ASSERT(ADDR(.text) == 0x100, "the code block must start the file")
ASSERT(SIZEOF(.init_array) == 0, "a global constructor would never run")
ASSERT(__image_end < 0xC000, "the image leaves too little of its 64 KB segment")
