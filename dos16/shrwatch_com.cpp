// SHRWATCH.COM: the SHRWATCH program image on the real-mode platform.
#include "dos16/program.h"
#include "shrwatch/image.h"
#include "shrwatch/state.h"

const pc::ProgramImage& dos16::program_image() {
    return shrwatch::shrwatch_image();
}

namespace {

// SHRWATCH's code segment is free after the scheduler's state up to the entry call, between the
// entry call and the timer handler's, and after the unload routine's.
constexpr dos16::CodeRooms ROOMS = {
    {shrwatch::SCHEDULER_STATE_OFFSET + sizeof(shrwatch::SchedulerState), shrwatch::ENTRY_OFFSET},
    {shrwatch::ENTRY_OFFSET + dos16::ENTRY_CALL_BYTES, shrwatch::TIMER_HANDLER_OFFSET},
    shrwatch::SHR_UNLOAD_OFFSET + dos16::ENTRY_CALL_BYTES,
};

} // namespace

DOS16_CODE_BLOCK_WITH_ROOMS(shrwatch::CODE_BYTES, shrwatch::DATA_AREA_BYTES, ROOMS)
