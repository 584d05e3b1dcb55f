// Numbers as the PC's own tools print them: upper-case hex digits of a fixed width
// (wire/hex_text.h), and far addresses as SSSS:OOOO. Fault reports and trace events use these.
#pragma once

#include "pc/platform.h"
#include "wire/hex_text.h"

#include <cstdint>
#include <string>

namespace machine {

inline std::string hex2(std::uint8_t value) {
    return wire::hex_upper(value, 2);
}
inline std::string hex4(std::uint16_t value) {
    return wire::hex_upper(value, 4);
}
// A linear address: 20 bits, five digits.
inline std::string hex5(std::uint32_t linear) {
    return wire::hex_upper(linear & 0xFFFFFu, 5);
}
inline std::string far_text(pc::FarAddress at) {
    return hex4(at.segment) + ":" + hex4(at.offset);
}

} // namespace machine
