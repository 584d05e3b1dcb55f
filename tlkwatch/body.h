// Numbers in a packet body at a byte offset, in host order (little-endian, as the PC keeps
// them once a body has been converted) or, for the one field read before conversion, as it
// travels. Byte by byte: a field may sit at any offset.
#pragma once

#include <cstdint>

namespace tlkwatch {

inline std::uint16_t get16(const std::uint8_t* body, std::uint16_t offset) {
    return static_cast<std::uint16_t>(body[offset] | body[offset + 1] << 8);
}

inline std::uint32_t get32(const std::uint8_t* body, std::uint16_t offset) {
    return static_cast<std::uint32_t>(get16(body, offset)) |
           static_cast<std::uint32_t>(get16(body, static_cast<std::uint16_t>(offset + 2))) << 16;
}

inline void put16(std::uint8_t* body, std::uint16_t offset, std::uint16_t value) {
    body[offset] = static_cast<std::uint8_t>(value);
    body[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put32(std::uint8_t* body, std::uint16_t offset, std::uint32_t value) {
    put16(body, offset, static_cast<std::uint16_t>(value));
    put16(body, static_cast<std::uint16_t>(offset + 2), static_cast<std::uint16_t>(value >> 16));
}

inline std::uint16_t get_wire16(const std::uint8_t* body, std::uint16_t offset) {
    return static_cast<std::uint16_t>(body[offset] << 8 | body[offset + 1]);
}

} // namespace tlkwatch
