// LTDRIVER.COM: the LTDRIVER program image on the real-mode platform.
#include "dos16/program.h"
#include "ltdriver/program.h"

const pc::ProgramImage& dos16::program_image() {
    return ltdriver::ltdriver_image();
}

namespace {

// LTDRIVER's code segment is free after start-up's entry call, the last; the gaps between the
// other entry calls are too small for any of the pieces. So the pieces follow one another from
// there and run on past the segment's end: the dispatch and its state, dos16_far_call, the thunk.
constexpr std::uint16_t FREE_FROM = ltdriver::START_OFFSET + dos16::ENTRY_CALL_BYTES;
constexpr std::uint16_t DISPATCH_ROOM_BYTES = 0x90;
constexpr std::uint16_t FAR_CALL_ROOM_BYTES = 0xF0;
constexpr dos16::CodeRooms ROOMS = {
    {FREE_FROM, FREE_FROM + DISPATCH_ROOM_BYTES},
    {FREE_FROM + DISPATCH_ROOM_BYTES, FREE_FROM + DISPATCH_ROOM_BYTES + FAR_CALL_ROOM_BYTES},
    FREE_FROM + DISPATCH_ROOM_BYTES + FAR_CALL_ROOM_BYTES,
};

} // namespace

DOS16_CODE_BLOCK_WITH_ROOMS(ltdriver::CODE_BYTES, ltdriver::DATA_AREA_BYTES, ROOMS)
