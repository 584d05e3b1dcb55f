// What the real-mode start-up needs from the one program it is linked with: its image (the
// routines at their offsets, the sizes of its code and data areas, its entry), and the code
// block that reserves the program's code segment at the start of the .COM file.
#pragma once

#include "machine/platform.h"

namespace dos16 {

// Defined once per program, next to DOS16_CODE_BLOCK.
const pc::ProgramImage& program_image();

} // namespace dos16

// The program's code segment, `bytes` long, as the first thing in the file: DOS starts a .COM
// file at its first byte, so the block begins with a jump to the start-up code; the rest is
// the program's own (state it keeps through CS, and the routines' entry calls that start-up
// writes at their offsets). `data_area_bytes` is the program's data area, after which the
// linker puts the start-up-only code (com.ld). The sizes come from the program's own
// constants, through the compiler, so the layout is said in one place.
#define DOS16_CODE_BLOCK(bytes, data_area_bytes)                                                   \
    [[gnu::used]] static void dos16_code_block_holder() {                                          \
        asm volatile(".pushsection .code_block, \"ax\", @progbits\n"                               \
                     "dos16_code_block:\n\t"                                                       \
                     "jmp dos16_com_start\n\t"                                                     \
                     ".org dos16_code_block + %c0, 0\n"                                            \
                     ".popsection\n\t"                                                             \
                     ".globl dos16_data_area_bytes\n\t"                                            \
                     ".set dos16_data_area_bytes, %c1"                                             \
                     :                                                                             \
                     : "i"(bytes), "i"(data_area_bytes));                                          \
    }
