// pc::Platform on a real PC in real mode, for the .COM build (g++ -m16, tiny model: CS = DS =
// ES = SS = the program's PSP while C++ code runs). Every method is inline and non-virtual, so
// that a far access costs one segment load and one prefixed move, not a call. Far memory is
// reached through FS, which the compiled code never uses; the entry code keeps the interrupted
// program's FS and GS. Included by pc/platform.h when MAILWATCH_REAL_MODE is defined.
#pragma once

#include <cstdint>

namespace dos16 {

// How dos16_far_call enters its target.
enum class CallKind : std::uint32_t {
    far_call = 0,   // CALL FAR
    pushf_call = 1, // PUSHF; CALL FAR
    interrupt = 2,  // PUSHF; CLI; CALL FAR: what INT n does with the vector's address
};

// A .COM program's one segment: its PSP, where DS points while its C++ code runs.
inline std::uint16_t own_segment() {
    std::uint16_t ds;
    asm("movw %%ds, %w0" : "=r"(ds));
    return ds;
}

// A near pointer as the offset DOS wants with DS.
inline std::uint16_t offset_of(const void* object) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(object));
}

} // namespace dos16

extern "C" {
// The live register file: the one of the innermost routine that the entry code runs.
extern pc::Registers* dos16_registers;
// Loads AX..DI, DS, ES and the flags (TF clear, IF as it is now) from the file, enters the
// target at segment:offset (packed as segment << 16 | offset) as `kind` says, on the C++ stack,
// and stores the registers and flags it comes back with. Arguments on the stack: it is written
// in assembly.
[[gnu::regparm(0)]] void dos16_far_call(pc::Registers* file, std::uint32_t target,
                                        dos16::CallKind kind);
}

namespace pc {

class Platform {
public:
    std::uint8_t peek8(FarAddress at) {
        std::uint8_t value;
        asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                     : "=q"(value)
                     : "r"(at.segment), "r"(std::uint32_t{at.offset})
                     : "memory");
        return value;
    }
    std::uint16_t peek16(FarAddress at) {
        std::uint16_t value;
        asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %w0"
                     : "=r"(value)
                     : "r"(at.segment), "r"(std::uint32_t{at.offset})
                     : "memory");
        return value;
    }
    std::uint32_t peek32(FarAddress at) {
        std::uint32_t value;
        asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%k2), %k0"
                     : "=r"(value)
                     : "r"(at.segment), "r"(std::uint32_t{at.offset})
                     : "memory");
        return value;
    }
    void poke8(FarAddress at, std::uint8_t value) {
        asm volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%k2)"
                     :
                     : "r"(at.segment), "q"(value), "r"(std::uint32_t{at.offset})
                     : "memory");
    }
    void poke16(FarAddress at, std::uint16_t value) {
        asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%k2)"
                     :
                     : "r"(at.segment), "r"(value), "r"(std::uint32_t{at.offset})
                     : "memory");
    }
    void poke32(FarAddress at, std::uint32_t value) {
        asm volatile("movw %w0, %%fs\n\tmovl %k1, %%fs:(%k2)"
                     :
                     : "r"(at.segment), "r"(value), "r"(std::uint32_t{at.offset})
                     : "memory");
    }

    // A near pointer is an offset from the tiny segment, which starts at the PSP; a program's
    // code and data segments lie above it, so no object of theirs is a null pointer.
    void* near_data(std::uint16_t segment) {
        const auto paragraphs = static_cast<std::uint16_t>(segment - tiny_segment());
        return reinterpret_cast<void*>(static_cast<std::uint32_t>(paragraphs) * 16u);
    }

    std::uint8_t in8(std::uint16_t port) {
        std::uint8_t value;
        asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port) : "memory");
        return value;
    }
    void out8(std::uint16_t port, std::uint8_t value) {
        asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory");
    }

    // The file's IF follows the real one, as a routine's flags would.
    void disable_interrupts() {
        asm volatile("cli" : : : "memory");
        dos16_registers->flags =
            static_cast<std::uint16_t>(dos16_registers->flags & ~FLAG_INTERRUPT);
    }
    void enable_interrupts() {
        dos16_registers->flags =
            static_cast<std::uint16_t>(dos16_registers->flags | FLAG_INTERRUPT);
        asm volatile("sti" : : : "memory");
    }

    Registers& registers() { return *dos16_registers; }
    void push(std::uint16_t value) {
        Registers& r = *dos16_registers;
        r.sp = static_cast<std::uint16_t>(r.sp - 2);
        poke16(FarAddress{r.ss, r.sp}, value);
    }
    std::uint16_t pop() {
        Registers& r = *dos16_registers;
        const std::uint16_t value = peek16(FarAddress{r.ss, r.sp});
        r.sp = static_cast<std::uint16_t>(r.sp + 2);
        return value;
    }

    void interrupt(std::uint8_t vector) {
        const FarAddress slot{0, static_cast<std::uint16_t>(vector * 4)};
        call(FarAddress{peek16(slot.plus(2)), peek16(slot)}, dos16::CallKind::interrupt);
    }
    void call_as_interrupt(FarAddress handler) { call(handler, dos16::CallKind::pushf_call); }
    void call_far(FarAddress routine) { call(routine, dos16::CallKind::far_call); }

protected:
    ~Platform() = default;

private:
    static std::uint16_t tiny_segment() {
        std::uint16_t ds;
        asm("movw %%ds, %w0" : "=r"(ds));
        return ds;
    }
    static void call(FarAddress target, dos16::CallKind kind) {
        dos16_far_call(dos16_registers,
                       static_cast<std::uint32_t>(target.segment) << 16 | target.offset, kind);
    }
};

} // namespace pc
