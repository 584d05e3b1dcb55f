// TLKWATCH.COM: the TLKWATCH program image on the real-mode platform.
#include "dos16/program.h"
#include "tlkwatch/image.h"
#include "tlkwatch/state.h"

const pc::ProgramImage& dos16::program_image() {
    return tlkwatch::tlkwatch_image();
}

DOS16_CODE_BLOCK(tlkwatch::CODE_BYTES, tlkwatch::DATA_AREA_BYTES)
