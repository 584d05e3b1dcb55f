// The program segment prefix: the 256 bytes DOS puts in front of every program it starts. DOS
// and the programs meet here: the memory top, the parent, the vectors 22h..24h to put back at
// the end, the handle table, and the command tail that also serves as the first transfer area.
#pragma once

#include "machine/memory.h"

#include <cstdint>

namespace dos::psp {

constexpr std::uint16_t PARAGRAPHS = 0x10;

constexpr std::uint16_t INT20_INSTRUCTION = 0x00; // CD 20
constexpr std::uint16_t MEMORY_TOP = 0x02;        // segment after the program's block
constexpr std::uint16_t SAVED_INT22 = 0x0A;       // far address: where the parent goes on
constexpr std::uint16_t SAVED_INT23 = 0x0E;       // far address: Ctrl-Break handler
constexpr std::uint16_t SAVED_INT24 = 0x12;       // far address: critical-error handler
constexpr std::uint16_t PARENT = 0x16;
constexpr std::uint16_t HANDLE_TABLE = 0x18; // 20 bytes: system file table index or 0xFF
constexpr std::uint16_t ENVIRONMENT = 0x2C;
constexpr std::uint16_t STACK_AT_DOS_CALL = 0x2E; // far address, SS:SP of the last INT 21h
constexpr std::uint16_t HANDLE_COUNT = 0x32;
constexpr std::uint16_t HANDLE_TABLE_POINTER = 0x34;
constexpr std::uint16_t DOS_CALL = 0x50; // INT 21h; RETF
constexpr std::uint16_t FCB1 = 0x5C;
constexpr std::uint16_t FCB2 = 0x6C;
constexpr std::uint16_t COMMAND_TAIL = 0x80;
constexpr std::uint16_t COMMAND_TAIL_BYTES = 128;

constexpr std::uint16_t HANDLES = 20;
constexpr std::uint8_t UNUSED_HANDLE = 0xFF;

struct Vectors {
    pc::FarAddress terminate, ctrl_break, critical_error;
};

// A fresh PSP at `segment`: every field above filled, an empty handle table, no environment,
// blank FCBs and an empty command tail.
void build(machine::Memory& memory, std::uint16_t segment, std::uint16_t memory_top,
           std::uint16_t parent, const Vectors& vectors);

Vectors saved_vectors(const machine::Memory& memory, std::uint16_t segment);

constexpr pc::FarAddress at(std::uint16_t segment, std::uint16_t offset) {
    return pc::FarAddress{segment, offset};
}
inline pc::FarAddress handle_slot(std::uint16_t segment, std::uint16_t handle) {
    return at(segment, static_cast<std::uint16_t>(HANDLE_TABLE + handle));
}

} // namespace dos::psp
