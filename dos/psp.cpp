#include "dos/psp.h"

namespace dos::psp {

namespace {

void write_far(machine::Memory& memory, pc::FarAddress where, pc::FarAddress value) {
    memory.write16(where, value.offset);
    memory.write16(where.plus(2), value.segment);
}

pc::FarAddress read_far(const machine::Memory& memory, pc::FarAddress where) {
    return pc::FarAddress{memory.read16(where.plus(2)), memory.read16(where)};
}

constexpr std::uint8_t INT_OPCODE = 0xCD;
constexpr std::uint8_t RETF_OPCODE = 0xCB;
constexpr std::uint16_t FCB_NAME_BYTES = 11;

void blank_fcb(machine::Memory& memory, std::uint16_t segment, std::uint16_t offset) {
    memory.write8(at(segment, offset), 0); // default drive
    for (std::uint16_t i = 0; i < FCB_NAME_BYTES; ++i)
        memory.write8(at(segment, static_cast<std::uint16_t>(offset + 1 + i)), ' ');
}

} // namespace

void build(machine::Memory& memory, std::uint16_t segment, std::uint16_t memory_top,
           std::uint16_t parent, const Vectors& vectors) {
    for (std::uint16_t i = 0; i < PARAGRAPHS * 16; ++i)
        memory.write8(at(segment, i), 0);
    memory.write8(at(segment, INT20_INSTRUCTION), INT_OPCODE);
    memory.write8(at(segment, INT20_INSTRUCTION + 1), 0x20);
    memory.write16(at(segment, MEMORY_TOP), memory_top);
    write_far(memory, at(segment, SAVED_INT22), vectors.terminate);
    write_far(memory, at(segment, SAVED_INT23), vectors.ctrl_break);
    write_far(memory, at(segment, SAVED_INT24), vectors.critical_error);
    memory.write16(at(segment, PARENT), parent);
    for (std::uint16_t h = 0; h < HANDLES; ++h)
        memory.write8(handle_slot(segment, h), UNUSED_HANDLE);
    memory.write16(at(segment, ENVIRONMENT), 0);
    memory.write16(at(segment, HANDLE_COUNT), HANDLES);
    write_far(memory, at(segment, HANDLE_TABLE_POINTER), at(segment, HANDLE_TABLE));
    memory.write8(at(segment, DOS_CALL), INT_OPCODE);
    memory.write8(at(segment, DOS_CALL + 1), 0x21);
    memory.write8(at(segment, DOS_CALL + 2), RETF_OPCODE);
    blank_fcb(memory, segment, FCB1);
    blank_fcb(memory, segment, FCB2);
    memory.write8(at(segment, COMMAND_TAIL + 1), '\r'); // length 0, then the CR that ends it
}

Vectors saved_vectors(const machine::Memory& memory, std::uint16_t segment) {
    return Vectors{read_far(memory, at(segment, SAVED_INT22)),
                   read_far(memory, at(segment, SAVED_INT23)),
                   read_far(memory, at(segment, SAVED_INT24))};
}

} // namespace dos::psp
