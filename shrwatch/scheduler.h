// The resident scheduler: the timer, disk and DOS-idle handlers that decide when a poll may
// run, the worker that runs it in SHRWATCH's own context, and the unload routine.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace shrwatch {

constexpr std::int16_t POLL_PERIOD_TICKS = 1000;
constexpr std::int16_t FIRST_TICK_COUNT = POLL_PERIOD_TICKS - 1;

pc::Return timer_handler(pc::Platform& p);
pc::Return idle_handler(pc::Platform& p);
pc::Return disk_handler(pc::Platform& p);
pc::Return fail_critical(pc::Platform& p);
// Far routine: AX = 0 when all three vectors were given back, 1 otherwise.
pc::Return shr_unload(pc::Platform& p);

// Gives back the vectors that still point at our handlers, from 08h to 28h, stopping at the
// first one that another program has hooked since. 0 when all three went back, else 1.
std::uint16_t unhook_vectors(pc::Platform& p);

} // namespace shrwatch
