// The LocalTalk frame check sequence: CRC-16 over the reflected polynomial 0x8408, register
// preset to 0xFFFF, each byte fed least significant bit first; the FCS sent is the register
// complemented, low byte first. Computed bit by bit: the driver has no room to spare for a
// 512-byte table, and at 115,200 baud there is time for eight shifts a byte.
#pragma once

#include <cstdint>

namespace ltdriver {

constexpr std::uint16_t FCS_PRESET = 0xFFFF;
// What the register holds after a good frame followed by its own two FCS bytes.
constexpr std::uint16_t FCS_GOOD_RESIDUE = 0xF0B8;

constexpr std::uint16_t fcs_feed(std::uint16_t reg, std::uint8_t byte) {
    reg = static_cast<std::uint16_t>(reg ^ byte);
    for (int bit = 0; bit < 8; ++bit) {
        const bool low = (reg & 1u) != 0;
        reg = static_cast<std::uint16_t>(reg >> 1);
        if (low)
            reg = static_cast<std::uint16_t>(reg ^ 0x8408u);
    }
    return reg;
}

// The FCS of `length` bytes, as the value whose low byte goes on the line first.
constexpr std::uint16_t fcs_of(const std::uint8_t* bytes, std::uint16_t length) {
    std::uint16_t reg = FCS_PRESET;
    for (std::uint16_t i = 0; i < length; ++i)
        reg = fcs_feed(reg, bytes[i]);
    return static_cast<std::uint16_t>(~reg);
}

} // namespace ltdriver
