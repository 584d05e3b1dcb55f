// The narrow interface through which the resident programs reach the PC: memory at far
// addresses, ports, the interrupt flag, interrupts and far calls, the register file and the
// stack. Everything here is freestanding. Two builds implement it: the virtual PC (a class with
// virtual methods, below) and the real-mode DOS build (pc/real_mode_platform.h, chosen at
// compile time with MAILWATCH_REAL_MODE: the same methods, inline and non-virtual, over real
// memory, ports and INT instructions). The program sources are the same in both.
#pragma once

#include <cstdint>

namespace pc {

struct FarAddress {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;

    constexpr std::uint32_t linear() const {
        return ((static_cast<std::uint32_t>(segment) << 4) + offset) & 0xFFFFFu;
    }
    constexpr FarAddress plus(std::uint16_t delta) const {
        return FarAddress{segment, static_cast<std::uint16_t>(offset + delta)};
    }
    friend constexpr bool operator==(FarAddress a, FarAddress b) {
        return a.segment == b.segment && a.offset == b.offset;
    }
};

// FLAGS bits the programs and the stand-ins look at.
constexpr std::uint16_t FLAG_CARRY = 0x0001;
constexpr std::uint16_t FLAG_ZERO = 0x0040;
constexpr std::uint16_t FLAG_INTERRUPT = 0x0200;

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t si = 0, di = 0, bp = 0, sp = 0;
    std::uint16_t cs = 0, ds = 0, es = 0, ss = 0;
    std::uint16_t flags = 0x0002;

    constexpr std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    constexpr std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    constexpr std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    constexpr std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    constexpr std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    constexpr std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
    constexpr std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    constexpr std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
    constexpr void set_ah(std::uint8_t v) {
        ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8));
    }
    constexpr void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    constexpr void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
    constexpr bool carry() const { return (flags & FLAG_CARRY) != 0; }
};

class Platform;

// How a far routine returns. A routine entered through an interrupt ends with IRET (`normal`:
// the flags pushed by the interrupt come back), with RETF 2 (`keep_flags`: the flags it holds
// at the end reach the caller, as a BIOS disk handler returns its carry), or with a plain RETF
// (`far_return`: CS:IP are popped and the pushed flags stay on the stack, SP two bytes below
// where the interrupt found it; DOS tells an INT 23h handler's "end the program" by that). A
// routine entered by a far call ends with RETF and says so (`far_return`): on a PC the return
// instruction is part of the routine, and the real-mode build's entry code returns the way the
// routine says.
enum class Return : std::uint8_t { normal, keep_flags, far_return };

// A far routine: host code bound at a far address in its owner's code segment. It is entered
// with CS set to that segment and finds everything else through the registers and memory.
using FarRoutine = Return (*)(Platform&);

// A routine of a program image, placed at an offset of the image's code segment.
struct RoutineEntry {
    std::uint16_t offset;
    FarRoutine routine;
};

// What DOS needs to start a program: its code (routines at offsets), the sizes of its code and
// data segments, and the offset of its entry routine. The data segment also holds the stack
// (`stack_bytes` at its top); SS = DS at entry, SP at the end of the data segment.
struct ProgramImage {
    const char* name;
    const RoutineEntry* routines;
    std::uint16_t routine_count;
    std::uint16_t code_bytes;
    std::uint16_t data_bytes;
    std::uint16_t stack_bytes;
    std::uint16_t entry_offset;
};

} // namespace pc

#if defined(MAILWATCH_REAL_MODE)
#include "pc/real_mode_platform.h"
#else
namespace pc {

class Platform {
public:
    // Memory at far addresses; multi-byte values little-endian. Each access costs a little time
    // and, while interrupts are enabled, is a point at which a pending interrupt is taken.
    virtual std::uint8_t peek8(FarAddress at) = 0;
    virtual std::uint16_t peek16(FarAddress at) = 0;
    virtual std::uint32_t peek32(FarAddress at) = 0;
    virtual void poke8(FarAddress at, std::uint8_t value) = 0;
    virtual void poke16(FarAddress at, std::uint16_t value) = 0;
    virtual void poke32(FarAddress at, std::uint32_t value) = 0;

    // A program's own data, reached the way near code reaches DS: without cost and without an
    // interrupt point. The segment must be one of the caller's own.
    virtual void* near_data(std::uint16_t segment) = 0;

    virtual std::uint8_t in8(std::uint16_t port) = 0;
    virtual void out8(std::uint16_t port, std::uint8_t value) = 0;

    virtual void disable_interrupts() = 0; // CLI
    virtual void enable_interrupts() = 0;  // STI

    // The live register file, as seen at routine boundaries.
    virtual Registers& registers() = 0;
    // The stack model. PUSH and POP address SS:SP of the register file: at a routine's entry
    // that is the frame's stack, where the interrupt or far call that entered it put its return
    // address, and a program may point SS:SP at a stack of its own. The C++ code itself runs
    // on a stack of the implementation's, so the words pushed here are the only ones of the
    // program's that lie on SS:SP. The interrupts and far calls the program makes (below) run
    // with the register file's AX..DI, DS, ES and flags; where their return frame lies differs:
    // the virtual PC pushes it at the file's SS:SP and enters the callee with SS:SP there, as
    // the 8086 code the programs were written as does; the real-mode build pushes it on its C++
    // stack and the callee runs there (the C++ code's own SP is the only one a real CALL FAR
    // or INT can use). The virtual PC keeps the frame at SS:SP because what it runs is defined
    // on it: a callee's RETF 2 and RETF leave SP as the frame says, DOS tells an INT 23h
    // handler's "end the program" by SP, and the DOS stand-in's memory guard checks every push
    // against the block that holds the stack, which finds a program that runs out of its stack.
    // So a program leaves room at SS:SP for the frames of the calls it makes there, takes
    // nothing from SS:SP it did not push itself, and does not count on where a callee's SS:SP is.
    virtual void push(std::uint16_t value) = 0;
    virtual std::uint16_t pop() = 0;

    // INT n: through the vector table, with the flags pushed and interrupts disabled.
    virtual void interrupt(std::uint8_t vector) = 0;
    // PUSHF; CALL FAR: enters a handler as an interrupt would, for chaining to a saved vector.
    virtual void call_as_interrupt(FarAddress handler) = 0;
    // CALL FAR.
    virtual void call_far(FarAddress routine) = 0;

protected:
    ~Platform() = default;
};

} // namespace pc
#endif

namespace pc {

// The offset of an object inside a program's own data segment, as near code would take its
// address: DOS calls want DS:DX, and the program's data is reached through near_data(DS).
inline std::uint16_t near_offset(Platform& p, std::uint16_t segment, const void* object) {
    const auto* base = static_cast<const unsigned char*>(p.near_data(segment));
    return static_cast<std::uint16_t>(static_cast<const unsigned char*>(object) - base);
}

} // namespace pc
