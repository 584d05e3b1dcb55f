// SHRWATCH.COM: the SHRWATCH program image on the real-mode platform.
#include "dos16/program.h"
#include "shrwatch/image.h"
#include "shrwatch/state.h"

const pc::ProgramImage& dos16::program_image() {
    return shrwatch::shrwatch_image();
}

DOS16_CODE_BLOCK(shrwatch::CODE_BYTES, shrwatch::DATA_AREA_BYTES)
