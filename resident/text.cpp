#include "resident/text.h"

namespace resident {

std::uint16_t text_length(const char* text) {
    std::uint16_t length = 0;
    while (length != 0xFFFF && text[length] != '\0')
        ++length;
    return length;
}

void copy_bytes(char* dest, const char* src, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i)
        dest[i] = src[i];
}

void copy_far_bytes(pc::Platform& p, char* dest, pc::FarAddress src, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        dest[i] = static_cast<char>(p.peek8(src.plus(static_cast<std::uint16_t>(i))));
}

void counted_to_text(char* counted) {
    const auto count = static_cast<std::uint8_t>(counted[0]);
    char* cursor = counted;
    for (std::uint16_t i = 0; i < count; ++i) {
        cursor[0] = cursor[1];
        ++cursor;
    }
    *cursor = '\0';
}

} // namespace resident
