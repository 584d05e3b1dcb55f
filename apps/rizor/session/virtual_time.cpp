#include "apps/rizor/session/virtual_time.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace rizor {

std::string format_virtual_time(double ms_since_boot) {
    // Hundredths are cut, not rounded: a moment is never shown as later than it was.
    const auto hundredths =
        static_cast<std::uint64_t>(std::floor(std::max(0.0, ms_since_boot) / 10.0));
    const std::uint64_t seconds = hundredths / 100;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

} // namespace rizor
