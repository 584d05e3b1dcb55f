// What the real-mode start-up needs from the one program it is linked with: its image (the
// routines at their offsets, the sizes of its code and data areas, its entry), and the code
// block that reserves the program's code segment at the start of the .COM file.
#pragma once

#include "pc/platform.h"

namespace dos16 {

// Defined once per program, next to DOS16_CODE_BLOCK.
const pc::ProgramImage& program_image();

// What start-up writes at each routine's offset: a CALL FAR to the entry thunk.
constexpr std::uint16_t ENTRY_CALL_BYTES = 5;

// A stretch of a program's code segment that neither its own state nor an entry call uses.
struct CodeRoom {
    std::uint16_t from;
    std::uint16_t to; // not included
};

// Where the entry code's resident pieces go in the program's code segment (dos16/code_rooms.ld).
// The thunk's room runs on past the end of the segment, as far as the thunk and its stack need.
struct CodeRooms {
    CodeRoom dispatch; // the entry code's state and dos16_dispatch
    CodeRoom far_call; // dos16_far_call
    std::uint16_t thunk_from;
};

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

// The same for a program whose code segment has room for the entry code's resident pieces
// (`rooms`, a constexpr dos16::CodeRooms): the block holds only the jump, and
// dos16/code_rooms.ld lays out the rest of the segment, the pieces in their rooms. The pieces
// then take none of the resident image beyond the segment the program has anyway, but for what
// the thunk's stack needs past the segment's end.
#define DOS16_CODE_BLOCK_WITH_ROOMS(bytes, data_area_bytes, rooms)                                 \
    [[gnu::used]] static void dos16_code_block_holder() {                                          \
        asm volatile(".pushsection .code_block, \"ax\", @progbits\n\t"                             \
                     "jmp dos16_com_start\n"                                                       \
                     ".popsection\n\t"                                                             \
                     ".globl dos16_code_bytes, dos16_data_area_bytes\n\t"                          \
                     ".set dos16_code_bytes, %c0\n\t"                                              \
                     ".set dos16_data_area_bytes, %c1\n\t"                                         \
                     ".globl dos16_dispatch_room, dos16_dispatch_room_end\n\t"                     \
                     ".set dos16_dispatch_room, %c2\n\t"                                           \
                     ".set dos16_dispatch_room_end, %c3\n\t"                                       \
                     ".globl dos16_far_call_room, dos16_far_call_room_end\n\t"                     \
                     ".set dos16_far_call_room, %c4\n\t"                                           \
                     ".set dos16_far_call_room_end, %c5\n\t"                                       \
                     ".globl dos16_thunk_room\n\t"                                                 \
                     ".set dos16_thunk_room, %c6"                                                  \
                     :                                                                             \
                     : "i"(bytes), "i"(data_area_bytes), "i"((rooms).dispatch.from),               \
                       "i"((rooms).dispatch.to), "i"((rooms).far_call.from),                       \
                       "i"((rooms).far_call.to), "i"((rooms).thunk_from));                         \
    }
