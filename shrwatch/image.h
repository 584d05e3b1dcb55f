// The SHRWATCH program image: what DOS needs to load and start it.
#pragma once

#include "pc/platform.h"

namespace shrwatch {

const pc::ProgramImage& shrwatch_image();

} // namespace shrwatch
