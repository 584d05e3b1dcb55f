// Hex text as the host side writes and reads it: numbers in upper-case digits the way the PC's
// own tools print them (fault reports, traces, NBP object names, the tools' messages), bytes as
// lower-case digit pairs in the traces and the atalk tool, and the digits a person types.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wire {

// `value` in upper-case hex digits, at least `min_digits` of them (leading zeros), as printf's
// %0*X: hex_upper(0x1A, 4) is "001A", hex_upper(0x12345, 4) "12345".
std::string hex_upper(std::uint32_t value, int min_digits);
// The same digits put at the end of `text`, for a hot loop that builds one long text.
void append_hex_upper(std::string& text, std::uint32_t value, int min_digits);

// Two lower-case digits for each byte, first byte first, nothing between: "0aff".
std::string hex_bytes(std::span<const std::uint8_t> bytes);

// The value of one hex digit, 0-9, a-f or A-F; nothing for any other character.
std::optional<std::uint8_t> hex_digit(char c);

// The byte that exactly two hex digits write, high digit first; nothing when `text` is not
// two hex digits.
std::optional<std::uint8_t> hex_byte(std::string_view text);

// The number that 1 to 8 hex digits of either case write; nothing for anything else.
std::optional<std::uint32_t> hex_number(std::string_view text);

} // namespace wire
