// What a person types on atalk's command line, read into values: numbers in a range, times in
// seconds, node addresses. A refusal is a sentence that names the text refused.
#pragma once

#include "apps/tool/in_quotes.h"
#include "apps/tool/interface_address.h"
#include "atalk/ddp.h"
#include "wire/result.h"

#include <cstdint>
#include <string_view>

namespace tool {

// A whole number min..max, decimal or 0x-hex; `what` names the option in the refusal.
wire::Result<std::uint64_t, std::string> parse_count(std::string_view what, std::string_view text,
                                                     std::uint64_t min, std::uint64_t max);

// Seconds, as 5, 5s or 0.5s (up to 3 digits after the point), more than 0 and at most a day:
// PIT input cycles.
wire::Result<std::uint64_t, std::string> parse_seconds(std::string_view what,
                                                       std::string_view text);

// NET.NODE in decimal: a network 0..65535 and a node 1..254.
wire::Result<atalk::DdpAddress, std::string> parse_node_address(std::string_view text);

} // namespace tool
