// Mail and notice ids as a person types them: decimal, or hexadecimal after 0x.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace urezad {

// The id, or nothing when the text is not such a number or does not fit in 32 bits.
std::optional<std::uint32_t> parse_id(std::string_view text);

} // namespace urezad
