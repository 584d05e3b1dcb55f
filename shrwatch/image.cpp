#include "shrwatch/image.h"

#include "resident/dos_calls.h"
#include "shrwatch/scheduler.h"
#include "shrwatch/start_up.h"
#include "shrwatch/state.h"

namespace shrwatch {

namespace {

constexpr pc::RoutineEntry ROUTINES[] = {
    {ENTRY_OFFSET, shr_entry},
    {TIMER_HANDLER_OFFSET, timer_handler},
    {IDLE_HANDLER_OFFSET, idle_handler},
    {DISK_HANDLER_OFFSET, disk_handler},
    {IGNORE_BREAK_OFFSET, resident::ignore_break},
    {FAIL_CRITICAL_OFFSET, fail_critical},
    {SHR_UNLOAD_OFFSET, shr_unload},
};

constexpr pc::ProgramImage IMAGE = {
    "SHRWATCH",   ROUTINES,        static_cast<std::uint16_t>(sizeof ROUTINES / sizeof ROUTINES[0]),
    CODE_BYTES,   DATA_AREA_BYTES, STACK_BYTES,
    ENTRY_OFFSET,
};

} // namespace

const pc::ProgramImage& shrwatch_image() {
    return IMAGE;
}

} // namespace shrwatch
