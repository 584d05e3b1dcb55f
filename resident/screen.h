// Direct access to the 80-column text screen: which adapter is active and where its memory
// lies, whether writes must wait for a retrace to avoid CGA snow, and cell writes.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace resident {

struct CommonState;

constexpr std::uint16_t COLOUR_SEGMENT = 0xB800;
constexpr std::uint16_t MONO_SEGMENT = 0xB000;
constexpr std::uint16_t CRT_STATUS_PORT = 0x3DA;
constexpr std::uint8_t CRT_STATUS_RETRACE = 0x01; // set during horizontal or vertical retrace
constexpr std::uint16_t COLOUR_CRTC_PORT = 0x3D4;
constexpr std::uint8_t SCREEN_COLUMNS = 80;

constexpr pc::FarAddress BIOS_CRTC_PORT{0x0040, 0x0063};
constexpr pc::FarAddress BIOS_EGA_INFO{0x0040, 0x0087};
constexpr std::uint8_t EGA_INFO_NOT_ACTIVE = 0x08; // the EGA/VGA is not the active display

// Sets screen_segment and snow_avoidance from the BIOS data area and INT 10h function 12h.
void probe_adapter(pc::Platform& p, CommonState& s);

// (row * 80 + column) * 2.
std::uint16_t cell_offset(std::uint8_t row, std::uint8_t column);

// Writes the characters of the text into consecutive cells from (row, column) on, each with the
// attribute; no clipping at the end of the row.
void write_text(pc::Platform& p, CommonState& s, std::uint8_t row, std::uint8_t column,
                const char* text, std::uint8_t attribute);
// The same for the first count characters of chars.
void write_chars(pc::Platform& p, CommonState& s, std::uint8_t row, std::uint8_t column,
                 const char* chars, std::uint16_t count, std::uint8_t attribute);
void write_cell(pc::Platform& p, CommonState& s, std::uint8_t row, std::uint8_t column,
                std::uint8_t ch, std::uint8_t attribute);

} // namespace resident
