// Numbers as a person types them on rizor's command line and in its scripts, and for urezad's
// ids: decimal, or hexadecimal after 0x (or 0X). No sign, no blanks, no suffix; leading zeros
// are decimal zeros, not octal. The hexadecimal digits that stand for bytes in options,
// script texts and trace events are wire's (wire/hex_text.h).
#pragma once

#include "apps/tool/in_quotes.h"
#include "wire/hex_text.h"
#include "wire/result.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tool {

// The number in `text`, refused when it is not such a number or lies outside 0..max.
wire::Result<std::uint64_t, std::string> parse_number(std::string_view text, std::uint64_t max);

using wire::hex_byte;
using wire::hex_digit;

} // namespace tool
