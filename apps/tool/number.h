// Numbers as a person types them on rizor's command line and in its scripts, and for urezad's
// ids: decimal, or hexadecimal after 0x (or 0X). No sign, no blanks, no suffix; leading zeros
// are decimal zeros, not octal. Also the hexadecimal digits that stand for bytes in options,
// script texts and trace events.
#pragma once

#include "apps/tool/in_quotes.h"
#include "wire/result.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tool {

// The number in `text`, refused when it is not such a number or lies outside 0..max.
wire::Result<std::uint64_t, std::string> parse_number(std::string_view text, std::uint64_t max);

// The value of one hexadecimal digit (0-9, a-f, A-F), nothing for any other character.
std::optional<std::uint8_t> hex_digit(char c);

// The byte that exactly two hexadecimal digits write, high digit first; nothing when `text`
// is not two such digits.
std::optional<std::uint8_t> hex_byte(std::string_view text);

} // namespace tool
