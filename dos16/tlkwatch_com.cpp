// TLKWATCH.COM: the TLKWATCH program image on the real-mode platform.
#include "dos16/program.h"
#include "tlkwatch/image.h"
#include "tlkwatch/state.h"

const pc::ProgramImage& dos16::program_image() {
    return tlkwatch::tlkwatch_image();
}

namespace {

// TLKWATCH's code segment is free after its code words up to the entry call, between the entry
// call and the listener's, and after the unload routine's.
constexpr dos16::CodeRooms ROOMS = {
    {tlkwatch::CODE_WORDS_OFFSET + sizeof(tlkwatch::CodeWords), tlkwatch::ENTRY_OFFSET},
    {tlkwatch::ENTRY_OFFSET + dos16::ENTRY_CALL_BYTES, tlkwatch::LISTENER_ENTRY_OFFSET},
    tlkwatch::TLK_UNLOAD_OFFSET + dos16::ENTRY_CALL_BYTES,
};

} // namespace

DOS16_CODE_BLOCK_WITH_ROOMS(tlkwatch::CODE_BYTES, tlkwatch::DATA_AREA_BYTES, ROOMS)
