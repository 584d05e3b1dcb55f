/* A .COM file: one segment, loaded at offset 0x100 after the PSP. The program's code block
   comes first (DOS starts at the file's first byte); a program that names the free room of its
   code segment has the entry code's resident pieces laid out there (dos16_code_rooms.ld), the
   others have them among the rest. Then code, constants and data; .bss is cleared at start-up
   and ends the resident image, after which the program's data segment starts at the next
   paragraph. The code and constants that only start-up uses (the program's list,
   dos16_start_up.ld, and dos16's own) come after the data area: the file holds zeros up to
   there, and when the program stays resident with its data area DOS takes them back. Resident
   code may not refer to them, which the linker checks. Linked to ELF first and then copied out
   as bytes: linking straight to a binary output placed C++ inline variables at 0. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(dos16_com_start)

SECTIONS
{
    /* First in the script, so that these input sections go here and not to .text (the first
       rule that matches takes a section), placed after the data area that follows .bss.
       dos16_data_area_bytes: the program's data area, said by its DOS16_CODE_BLOCK. */
    .start_up ALIGN(__image_end, 16) + dos16_data_area_bytes : {
        *(.text.dos16_com_start)
        *(.text.dos16_start)
        INCLUDE dos16_start_up.ld
    }
    __load_end = .;

    /* Its jump to the start-up code is the one reference to .start_up from the resident part
       (the program's state overwrites it). */
    .code_block 0x100 : { KEEP(*(.code_block)) }
    /* A program that names the free room of its code segment lays out the rest of the segment
       here, with the entry code's resident pieces in the room (else this is empty). */
    INCLUDE dos16_code_rooms.ld
    .text : {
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

NOCROSSREFS_TO(.start_up .text .dispatch_room .far_call_room .thunk_room)

ASSERT(ADDR(.code_block) == 0x100, "the code block must start the file")
ASSERT(SIZEOF(.init_array) == 0, "a global constructor would never run")
ASSERT(__load_end < 0xC000, "the image leaves too little of its 64 KB segment")
