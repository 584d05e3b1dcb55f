#include "resident/screen.h"

#include "resident/common_state.h"
#include "resident/text.h"

namespace resident {

namespace {

constexpr std::uint16_t EGA_CONFIGURATION = 0x1200;    // INT 10h AH=12h
constexpr std::uint8_t EGA_CONFIGURATION_QUERY = 0x10; // BL=10h; an EGA/VGA BIOS answers 0..3

bool ega_or_vga_present(pc::Platform& p) {
    pc::Registers& r = p.registers();
    // Function 12h answers in BX and CX.
    p.push(r.ax);
    p.push(r.bx);
    p.push(r.cx);
    r.ax = EGA_CONFIGURATION;
    r.set_bl(EGA_CONFIGURATION_QUERY);
    p.interrupt(0x10);
    const bool answered = r.bl() != EGA_CONFIGURATION_QUERY;
    r.cx = p.pop();
    r.bx = p.pop();
    r.ax = p.pop();
    return answered;
}

bool in_retrace(pc::Platform& p) {
    return (p.in8(CRT_STATUS_PORT) & CRT_STATUS_RETRACE) != 0;
}

void store_cell(pc::Platform& p, CommonState& s, std::uint16_t offset, std::uint8_t ch,
                std::uint8_t attribute) {
    const pc::FarAddress at{s.screen_segment, offset};
    const auto cell = static_cast<std::uint16_t>(ch | (attribute << 8));
    if (s.snow_avoidance != 0) {
        // A CGA shows snow where the processor reaches its memory while it draws. Let any
        // retrace in progress end, so that the wait below catches the start of the next one,
        // and keep interrupts out until the store has been made in it.
        while (in_retrace(p)) {
        }
        p.disable_interrupts();
        while (!in_retrace(p)) {
        }
    }
    p.poke16(at, cell);
    // Enabled after every cell, whatever the caller had: the banner's delays need the timer.
    p.enable_interrupts();
}

} // namespace

void probe_adapter(pc::Platform& p, CommonState& s) {
    const bool colour = p.peek16(BIOS_CRTC_PORT) == COLOUR_CRTC_PORT;
    s.screen_segment = colour ? COLOUR_SEGMENT : MONO_SEGMENT;
    if (!ega_or_vga_present(p)) {
        // A colour adapter without an EGA/VGA BIOS is taken to be a CGA.
        s.snow_avoidance = colour ? 1 : 0;
        return;
    }
    // An EGA/VGA that is not the active display leaves a colour display to another adapter,
    // taken to be a CGA.
    const bool ega_inactive = (p.peek8(BIOS_EGA_INFO) & EGA_INFO_NOT_ACTIVE) != 0;
    s.snow_avoidance = colour && ega_inactive ? 1 : 0;
}

std::uint16_t cell_offset(std::uint8_t row, std::uint8_t column) {
    return static_cast<std::uint16_t>((row * SCREEN_COLUMNS + column) * 2);
}

void write_text(pc::Platform& p, CommonState& s, std::uint8_t row, std::uint8_t column,
                const char* text, std::uint8_t attribute) {
    write_chars(p, s, row, column, text, text_length(text), attribute);
}

void write_chars(pc::Platform& p, CommonState& s, std::uint8_t row, std::uint8_t column,
                 const char* chars, std::uint16_t count, std::uint8_t attribute) {
    std::uint16_t offset = cell_offset(row, column);
    for (std::uint16_t i = 0; i < count; ++i) {
        store_cell(p, s, offset, static_cast<std::uint8_t>(chars[i]), attribute);
        offset = static_cast<std::uint16_t>(offset + 2);
    }
}

void write_cell(pc::Platform& p, CommonState& s, std::uint8_t row, std::uint8_t column,
                std::uint8_t ch, std::uint8_t attribute) {
    store_cell(p, s, cell_offset(row, column), ch, attribute);
}

} // namespace resident
