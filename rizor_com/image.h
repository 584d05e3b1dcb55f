// RIZOR.COM as a program: its routine and the sizes of its code and data areas, for the
// real-mode build that links it.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace rizor {

constexpr std::uint16_t CODE_BYTES = 0x10;
constexpr std::uint16_t DATA_BYTES = 0x10;

const pc::ProgramImage& rizor_image();

} // namespace rizor
