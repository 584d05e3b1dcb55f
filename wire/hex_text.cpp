/*
 * Converts numbers and bytes to hex text and back: the writers size their output first, and the
 * readers are built on hex_digit and pass its empty result up, so one wrong character voids the
 * whole text.
 */
#include "wire/hex_text.h"

#include <cstddef>

namespace wire {

void append_hex_upper(std::string& text, std::uint32_t value, int min_digits) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    int digits = 1;
    // Zero still gets one digit. The bound of 8 also keeps the shift below 32 bits, since shifting
    // a 32-bit value by 32 is undefined.
    while (digits < 8 && (value >> (4 * digits)) != 0)
        ++digits;
    if (min_digits > digits)
        digits = min_digits;
    const std::size_t start = text.size();
    text.append(static_cast<std::size_t>(digits), '0');
    // Fills from the right and stops once the value runs out, leaving the zeros already there as
    // padding: 0x1A with four digits starts as "0000", then gets A at index 3 and 1 at index 2.
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
        text[start + static_cast<std::size_t>(i)] = DIGITS[value & 0x0F];
}

std::string hex_upper(std::uint32_t value, int min_digits) {
    std::string text;
    append_hex_upper(text, value, min_digits);
    return text;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0F]);
    }
    return text;
}

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

std::optional<std::uint8_t> hex_byte(std::string_view text) {
    if (text.size() != 2)
        return std::nullopt;
    const std::optional<std::uint8_t> high = hex_digit(text[0]);
    const std::optional<std::uint8_t> low = hex_digit(text[1]);
    if (!high || !low)
        return std::nullopt;
    return static_cast<std::uint8_t>(*high * 16 + *low);
}

std::optional<std::uint32_t> hex_number(std::string_view text) {
    // A ninth digit would push the first one out of the 32 bits.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const std::optional<std::uint8_t> digit = hex_digit(c);
        if (!digit)
            return std::nullopt;
        value = value << 4 | *digit;
    }
    return value;
}

} // namespace wire
