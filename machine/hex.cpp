#include "machine/hex.h"

#include <cstdio>

namespace machine {

std::string hex2(std::uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string hex5(std::uint32_t linear) {
    char text[12];
    std::snprintf(text, sizeof text, "%05X", static_cast<unsigned>(linear & 0xFFFFFu));
    return text;
}

std::string far_text(pc::FarAddress at) {
    return hex4(at.segment) + ":" + hex4(at.offset);
}

} // namespace machine
