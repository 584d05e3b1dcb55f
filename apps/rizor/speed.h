// --speed: how fast virtual time runs against the host's clock.
//
//   max   as fast as the host can go
//   auto  idle stretches skipped, banners and tones in real time
//   X     X times real time, a positive decimal number (1, 0.5, 10)
#pragma once

#include "apps/rizor/parsed.h"

#include <cstdint>
#include <string_view>

namespace rizor {

enum class Pace : std::uint8_t { max, automatic, factor };

struct Speed {
    Pace pace = Pace::max;
    double factor = 1.0; // with Pace::factor
};

Parsed<Speed> parse_speed(std::string_view text);

} // namespace rizor
