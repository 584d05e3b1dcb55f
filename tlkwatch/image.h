// The TLKWATCH program image: what DOS needs to load and start it.
#pragma once

#include "pc/platform.h"

namespace tlkwatch {

const pc::ProgramImage& tlkwatch_image();

} // namespace tlkwatch
