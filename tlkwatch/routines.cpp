#include "tlkwatch/routines.h"

#include "tlkwatch/driver_access.h"
#include "tlkwatch/lookup.h"
#include "tlkwatch/session.h"
#include "tlkwatch/state.h"

namespace tlkwatch {

namespace {

constexpr pc::RoutineEntry ROUTINES[] = {
    {LISTENER_ENTRY_OFFSET, listener_entry},
    {LISTENER_FINISH_OFFSET, listener_finish},
    {RELOOKUP_COMPLETE_OFFSET, relookup_complete},
    {ON_TIMER_OFFSET, on_timer},
};

} // namespace

RoutineTable tlk_routines() {
    return RoutineTable{ROUTINES, static_cast<std::uint16_t>(sizeof ROUTINES / sizeof ROUTINES[0])};
}

} // namespace tlkwatch
