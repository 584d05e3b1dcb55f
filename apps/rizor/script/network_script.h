// The readers of the script's network actions, `center ...` and `net ...` (see
// network_action.h for what each takes).
#pragma once

#include "apps/rizor/script/action_line.h"

#include <string_view>

namespace rizor {

wire::Result<ScriptArguments, std::string> read_center_action(ActionLine& line);
wire::Result<ScriptArguments, std::string> read_net_action(ActionLine& line);

// A probability as a script or option writes it: a decimal from 0 to 1 ("0", "0.25", "1").
wire::Result<double, std::string> parse_probability(std::string_view text);

// A signed word, as a status of the driver or the server or the launch block's fetch word:
// -32768..32767, decimal or 0x-hex after an optional minus sign.
wire::Result<std::int16_t, std::string> parse_signed_word(std::string_view text);

} // namespace rizor
