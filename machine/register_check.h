// What a routine changed in the register file that it had to leave alone: the interrupted
// program's registers after a hardware interrupt, DOS's after the idle interrupt, a caller's
// after a service that returns only some of them. One wording for every detector.
#pragma once

#include "pc/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace machine {

// The registers a check compares, as bits.
enum RegisterBit : std::uint16_t {
    REG_AX = 1u << 0,
    REG_BX = 1u << 1,
    REG_CX = 1u << 2,
    REG_DX = 1u << 3,
    REG_SI = 1u << 4,
    REG_DI = 1u << 5,
    REG_BP = 1u << 6,
    REG_SP = 1u << 7,
    REG_CS = 1u << 8,
    REG_DS = 1u << 9,
    REG_ES = 1u << 10,
    REG_SS = 1u << 11,
    REG_FLAGS = 1u << 12,
};
constexpr std::uint16_t ALL_REGISTERS = 0x1FFF;
// The flags a routine can change: CF PF AF ZF SF TF IF DF OF.
constexpr std::uint16_t ALL_FLAG_BITS = 0x0FD5;

// Whether the registers in `which`, and `flag_bits` of FLAGS, are all as they were: the quick
// answer of every check, made at each interrupt.
inline bool same_registers(const pc::Registers& a, const pc::Registers& b, std::uint16_t which,
                           std::uint16_t flag_bits) {
    // Nearly always nothing changed: twelve words compared at once.
    static_assert(sizeof(pc::Registers) == 13 * sizeof(std::uint16_t));
    if (std::memcmp(&a, &b, offsetof(pc::Registers, flags)) == 0 &&
        ((a.flags ^ b.flags) & flag_bits) == 0)
        return true;
    auto bit = [](bool differs, RegisterBit r) { return differs ? static_cast<unsigned>(r) : 0u; };
    const unsigned differ =
        bit(a.ax != b.ax, REG_AX) | bit(a.bx != b.bx, REG_BX) | bit(a.cx != b.cx, REG_CX) |
        bit(a.dx != b.dx, REG_DX) | bit(a.si != b.si, REG_SI) | bit(a.di != b.di, REG_DI) |
        bit(a.bp != b.bp, REG_BP) | bit(a.sp != b.sp, REG_SP) | bit(a.cs != b.cs, REG_CS) |
        bit(a.ds != b.ds, REG_DS) | bit(a.es != b.es, REG_ES) | bit(a.ss != b.ss, REG_SS) |
        bit(((a.flags ^ b.flags) & flag_bits) != 0, REG_FLAGS);
    return (differ & which) == 0;
}

// "CX 0001 -> 0002, FLAGS 0202 -> 0002 (IF cleared)" for the registers in `which` that differ,
// looking only at `flag_bits` of FLAGS; empty when none does.
std::string changed_registers(const pc::Registers& before, const pc::Registers& after,
                              std::uint16_t which = ALL_REGISTERS,
                              std::uint16_t flag_bits = ALL_FLAG_BITS);

} // namespace machine
