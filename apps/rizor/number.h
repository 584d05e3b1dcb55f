// Numbers as a person types them on rizor's command line and in its scripts: decimal, or
// hexadecimal after 0x (or 0X). No sign, no blanks, no suffix; leading zeros are decimal
// zeros, not octal.
#pragma once

#include "apps/rizor/parsed.h"

#include <cstdint>
#include <string_view>

namespace rizor {

// The number in `text`, refused when it is not such a number or lies outside 0..max.
Parsed<std::uint64_t> parse_number(std::string_view text, std::uint64_t max);

} // namespace rizor
