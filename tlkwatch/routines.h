// Where each routine that the machine enters from outside sits in TLKWATCH's code segment.
#pragma once

#include "machine/platform.h"

#include <cstdint>

namespace tlkwatch {

struct RoutineTable {
    const pc::RoutineEntry* entries;
    std::uint16_t count;
};

// The driver's call-backs: the listener's two phases and the lookup's completion.
RoutineTable tlk_routines();

} // namespace tlkwatch
