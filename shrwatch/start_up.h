// What runs when the launcher starts SHRWATCH: take the launch block's fields, mark the block,
// announce, and install the resident handlers.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace shrwatch {

constexpr std::uint8_t MIN_DOS_MAJOR = 3;
constexpr std::uint16_t RESIDENT_RESERVE = 1024;
// What install_resident returns when DOS has kept the program: on a PC the call would not come
// back at all.
constexpr std::uint8_t INSTALLED = 0xFF;

void shr_start_up(pc::Platform& p, std::uint16_t psp, std::uint16_t data_segment);
std::uint8_t install_resident(pc::Platform& p, std::uint16_t psp, std::uint16_t data_segment);

// The program's entry, as DOS starts it: CS is the code segment, DS = ES = the PSP, SS the data
// segment with SP at the end of the stack.
pc::Return shr_entry(pc::Platform& p);

} // namespace shrwatch
