// --speed: how fast virtual time runs against the host's clock.
//
//   max   as fast as the host can go
//   auto  idle stretches skipped, banners and tones in real time
//   X     X times real time, a decimal number 0.1..10000 (1, 0.5, 10)
#pragma once

#include "apps/rizor/screen/pacer.h"
#include "apps/tool/in_quotes.h"
#include "wire/result.h"

#include <cstdint>
#include <string_view>

namespace rizor {

wire::Result<Speed, std::string> parse_speed(std::string_view text);

} // namespace rizor
