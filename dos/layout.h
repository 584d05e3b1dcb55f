// Where DOS keeps its own things in the address space: its code and data segment (entry points,
// the InDOS byte, the list of lists, a device header), the first MCB of the arena and the
// shell's block with its stack.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace dos::layout {

// DOS sits low in memory, right above the BIOS data area, as the kernel loaded at boot does.
constexpr std::uint16_t DOS_SEGMENT = 0x0070;
constexpr pc::FarAddress at(std::uint16_t offset) {
    return pc::FarAddress{DOS_SEGMENT, offset};
}

// The list of lists (function 52h); the word before it holds the first MCB's segment.
constexpr pc::FarAddress LIST_OF_LISTS = at(0x0030);
constexpr pc::FarAddress FIRST_MCB_WORD = at(0x002E);

// The block device header handed to an INT 24h handler in BP:SI for the drives DOS serves.
constexpr pc::FarAddress BLOCK_DEVICE_HEADER = at(0x0060);

// DOS 3.x keeps the critical-error byte right before InDOS, and programs rely on it: a
// resident program that has only the InDOS address finds the other byte at InDOS - 1.
constexpr pc::FarAddress CRITICAL_ERROR_BYTE = at(0x0320);
constexpr pc::FarAddress INDOS_BYTE = at(0x0321);

// DOS's entry points.
constexpr pc::FarAddress INT20_ENTRY = at(0x0400);
constexpr pc::FarAddress INT21_ENTRY = at(0x0410);
constexpr pc::FarAddress EXEC_RETURN = at(0x0420);
constexpr pc::FarAddress DEFAULT_BREAK_HANDLER = at(0x0430);
constexpr pc::FarAddress DEFAULT_CRITICAL_HANDLER = at(0x0440);
constexpr pc::FarAddress IDLE_IRET = at(0x0450);
constexpr pc::FarAddress CTRL_BREAK_HANDLER = at(0x0460);

// A sector buffer for the disk reads DOS makes on a local drive (INT 13h, ES:BX).
constexpr pc::FarAddress SECTOR_BUFFER = at(0x0600);

// The arena starts above DOS; memory ends where the BIOS data area says (640 KiB).
constexpr std::uint16_t FIRST_MCB = 0x0800;
constexpr std::uint16_t DEFAULT_MEMORY_END = 0xA000;

// The shell's resident part: a PSP and a small stack in one block at the bottom of the arena.
constexpr std::uint16_t SHELL_PARAGRAPHS = 0x0100;
constexpr std::uint16_t SHELL_STACK_TOP = SHELL_PARAGRAPHS * 16;

// A buffer for the prompt of the shell's critical-error handler, printed through DOS.
constexpr pc::FarAddress CRITICAL_PROMPT = at(0x0800);
constexpr std::uint16_t CRITICAL_PROMPT_BYTES = 0x80;

// The memory a program may write besides its own: the vector table and the BIOS data area
// (keyboard flags and the like are every program's), and text memory.
constexpr std::uint32_t BIOS_DATA_AREA_END = 0x500;
constexpr std::uint32_t PRINT_SCREEN_STATUS = 0x500; // 0050:0000
constexpr std::uint32_t TEXT_MEMORY_FIRST = 0xB0000;
constexpr std::uint32_t TEXT_MEMORY_LAST = 0xBFFFF;

} // namespace dos::layout
