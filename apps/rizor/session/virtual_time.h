// Virtual time as the account and the status line show it: hours, minutes, seconds and
// hundredths since the virtual PC booted, as in "00:01:03.27". Hours go on past 23 in runs
// longer than a day, so that times in one run always sort as they read.
#pragma once

#include <string>

namespace rizor {

std::string format_virtual_time(double ms_since_boot);

} // namespace rizor
