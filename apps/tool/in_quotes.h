// A text a person typed as a tool's refusal names it: 'six'. Tools print their refusals as they
// are, so each names the text that was refused.
#pragma once

#include <string>
#include <string_view>

namespace tool {

inline std::string in_quotes(std::string_view text) {
    return "'" + std::string(text) + "'";
}

} // namespace tool
