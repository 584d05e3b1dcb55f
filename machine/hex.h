// Numbers as the PC's own tools print them: upper-case hex digits of a fixed width, and far
// addresses as SSSS:OOOO. Fault reports and trace events use these.
#pragma once

#include "pc/platform.h"

#include <cstdint>
#include <string>

namespace machine {

std::string hex2(std::uint8_t value);
std::string hex4(std::uint16_t value);
std::string hex5(std::uint32_t linear);
std::string far_text(pc::FarAddress at);

} // namespace machine
