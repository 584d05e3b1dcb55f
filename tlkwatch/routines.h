// Where each routine that the machine enters from outside sits in TLKWATCH's code segment.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace tlkwatch {

struct RoutineTable {
    const pc::RoutineEntry* entries;
    std::uint16_t count;
};

// Every routine: the entry DOS starts, the Ctrl-Break handler, the unload routine the launcher
// calls, and the driver's call-backs (the listener's two phases, the lookup's completion and
// the timer's).
RoutineTable tlk_routines();

} // namespace tlkwatch
