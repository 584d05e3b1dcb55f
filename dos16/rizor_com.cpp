// RIZOR.COM: the RIZOR program image on the real-mode platform.
#include "dos16/program.h"
#include "rizor_com/image.h"

const pc::ProgramImage& dos16::program_image() {
    return rizor::rizor_image();
}

DOS16_CODE_BLOCK(rizor::CODE_BYTES, rizor::DATA_BYTES)
