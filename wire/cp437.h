// Code page 437, the character set of the PC's text adapters and console, shown as UTF-8:
// the glyphs the adapter's character generator draws for all 256 codes, so that the control
// codes 0x01-0x1F and 0x7F appear as the symbols a user sees on screen (0x00 is drawn blank).
// Callers that want a console's line breaks (CR, LF) must handle those before converting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

// The Unicode code point of the glyph drawn for `code`.
char32_t cp437_code_point(std::uint8_t code);

// The glyph of one code, as UTF-8 (1 to 3 bytes).
std::string_view cp437_glyph_utf8(std::uint8_t code);

// Appends the glyph of one code to `out`, for building lines without temporaries.
void append_cp437_utf8(std::string& out, std::uint8_t code);

// One code, or a whole text, converted to UTF-8.
std::string cp437_to_utf8(std::uint8_t code);
std::string cp437_to_utf8(std::string_view text);

} // namespace wire
