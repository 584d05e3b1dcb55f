#include "tlkwatch/routines.h"

#include "resident/dos_calls.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/image.h"
#include "tlkwatch/lookup.h"
#include "tlkwatch/session.h"
#include "tlkwatch/start_up.h"
#include "tlkwatch/state.h"
#include "tlkwatch/unload.h"

namespace tlkwatch {

namespace {

constexpr pc::RoutineEntry ROUTINES[] = {
    {ENTRY_OFFSET, tlk_entry},
    {IGNORE_BREAK_OFFSET, resident::ignore_break},
    {TLK_UNLOAD_OFFSET, tlk_unload},
    {LISTENER_ENTRY_OFFSET, listener_entry},
    {LISTENER_FINISH_OFFSET, listener_finish},
    {RELOOKUP_COMPLETE_OFFSET, relookup_complete},
    {ON_TIMER_OFFSET, on_timer},
};

constexpr std::uint16_t ROUTINE_COUNT = sizeof ROUTINES / sizeof ROUTINES[0];

constexpr pc::ProgramImage IMAGE = {
    "TLKWATCH", ROUTINES, ROUTINE_COUNT, CODE_BYTES, DATA_AREA_BYTES, STACK_BYTES, ENTRY_OFFSET,
};

} // namespace

const pc::ProgramImage& tlkwatch_image() {
    return IMAGE;
}

RoutineTable tlk_routines() {
    return RoutineTable{ROUTINES, ROUTINE_COUNT};
}

} // namespace tlkwatch
