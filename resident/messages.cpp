#include "resident/messages.h"

#include "resident/common_state.h"
#include "resident/text.h"

namespace resident {

namespace {
constexpr std::uint8_t DOS_DISPLAY_STRING = 0x09;
constexpr char DOS_STRING_END = '$';
} // namespace

const char* message_text(const CommonState& s, std::uint8_t index) {
    if (index >= MESSAGE_COUNT)
        return "";
    return s.message_storage + MESSAGE_STORAGE_OFFSETS.of[index];
}

void print_message(pc::Platform& p, CommonState& s, std::uint8_t index) {
    if (index >= MESSAGE_COUNT)
        return;
    char* text = s.message_storage + MESSAGE_STORAGE_OFFSETS.of[index];
    const std::uint16_t n = text_length(text);
    // DOS ends the string at "$", so the NUL is swapped for one while DOS prints it.
    text[n] = DOS_STRING_END;
    display_string(p, s, text);
    text[n] = '\0';
}

void display_string(pc::Platform& p, CommonState& s, const char* text) {
    pc::Registers& r = p.registers();
    p.push(r.ax);
    p.push(r.dx);
    p.push(r.ds);
    r.set_ah(DOS_DISPLAY_STRING);
    r.ds = s.data_segment;
    r.dx = pc::near_offset(p, s.data_segment, text);
    p.interrupt(0x21);
    r.ds = p.pop();
    r.dx = p.pop();
    r.ax = p.pop();
}

} // namespace resident
