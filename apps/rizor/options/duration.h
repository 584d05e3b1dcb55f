// Virtual time as a person types it for --run and in scripts: a number directly followed by a
// unit.
//
//   ms  milliseconds     s  seconds     m  minutes     h  hours
//   t   timer ticks, 65536 PIT input cycles each (the timer interrupt's period, about 54.9 ms)
//
// The number is decimal and may carry a fraction of up to 6 digits (0.5s, 1.25h, 2.5t); the
// result is rounded to the nearest PIT input cycle. A bare number is refused: seconds and
// ticks are both natural readings of it, and the two differ by a factor of about 18.
#pragma once

#include "apps/tool/in_quotes.h"
#include "wire/result.h"

#include <cstdint>
#include <string_view>

namespace rizor {

constexpr std::uint64_t CYCLES_PER_TICK = 65536;

// The duration in PIT input cycles (1193182 a second).
wire::Result<std::uint64_t, std::string> parse_duration(std::string_view text);

} // namespace rizor
