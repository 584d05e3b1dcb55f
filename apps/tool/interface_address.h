// --ltoudp-if, as rizor and atalk both take it: an IPv4 address in dotted decimal that names
// the interface LocalTalk over UDP joins its group on.
#pragma once

#include "apps/tool/in_quotes.h"
#include "wire/result.h"

#include <string>
#include <string_view>

namespace tool {

wire::Result<std::string, std::string> parse_interface_address(std::string_view text);

} // namespace tool
