// Numbers on the wire and in the mailbox files are big-endian: most significant byte first.
// Reads and writes are checked against the bytes at hand, so that a short or damaged buffer
// gives "not there" (or a refused write) rather than an access past its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace wire {

constexpr std::array<std::uint8_t, 2> be16_bytes(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

constexpr std::array<std::uint8_t, 4> be32_bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

constexpr bool fits(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    return offset <= bytes.size() && bytes.size() - offset >= width;
}

constexpr std::optional<std::uint16_t> be16_at(std::span<const std::uint8_t> bytes,
                                               std::size_t offset) {
    if (!fits(bytes, offset, 2)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

constexpr std::optional<std::uint32_t> be32_at(std::span<const std::uint8_t> bytes,
                                               std::size_t offset) {
    if (!fits(bytes, offset, 4)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(bytes[offset]) << 24 |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 3]);
}

// Writes return false, and leave the buffer untouched, when the value does not fit.
constexpr bool put_be16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    if (!fits(bytes, offset, 2)) {
        return false;
    }
    auto encoded = be16_bytes(value);
    bytes[offset] = encoded[0];
    bytes[offset + 1] = encoded[1];
    return true;
}

constexpr bool put_be32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    if (!fits(bytes, offset, 4)) {
        return false;
    }
    auto encoded = be32_bytes(value);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        bytes[offset + i] = encoded[i];
    }
    return true;
}

} // namespace wire
