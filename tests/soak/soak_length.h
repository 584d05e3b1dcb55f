// How long a soak runs: SOAK_DAYS virtual days (a fraction is allowed), one by default, so that
// the test suite runs a day and scripts/soak a week.
#pragma once

#include <cstdlib>
#include <string>

namespace soak {

inline double soak_days() {
    const char* days = std::getenv("SOAK_DAYS");
    return days != nullptr ? std::stod(days) : 1.0;
}

constexpr double DAY_SECONDS = 24 * 60 * 60;

} // namespace soak
