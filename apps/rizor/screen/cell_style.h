// How a text cell's attribute byte looks, worked out apart from curses so that the rules are
// plain functions: first what the adapter shows (CellStyle), then how a terminal with 8 or 16
// colours comes closest to it (TerminalLook).
#pragma once

#include <cstdint>

namespace rizor {

// How the adapter reads attribute bytes.
enum class AttributeStyle : std::uint8_t {
    colour,                   // CGA, EGA, VGA as their BIOS leaves them: bit 7 blinks
    colour_bright_background, // blinking turned off: bit 7 brightens the background instead
    monochrome,               // MDA: normal, bright, underlined, reverse and invisible cells
};

// The adapter's colour numbers: bit 0 blue, bit 1 green, bit 2 red, bit 3 bright, so 6 is
// brown, 7 light grey, 8 dark grey and 15 white.
struct CellStyle {
    std::uint8_t foreground = 7;
    std::uint8_t background = 0; // 8..15 only with colour_bright_background
    bool blink = false;
    bool underline = false;
    friend bool operator==(CellStyle, CellStyle) = default;
};

CellStyle cell_style(std::uint8_t attribute, AttributeStyle style);

// The terminal's (ANSI and curses) colour number for an adapter colour: the same colours with
// red and blue bits swapped, bright kept in bit 3.
std::uint8_t ansi_colour(std::uint8_t adapter_colour);

// A cell's look on a terminal with `colours` colours (8 or 16): ANSI colour numbers below
// `colours`, with a bright foreground shown as bold where only 8 exist and a bright
// background given up there.
struct TerminalLook {
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    bool bold = false;
    bool blink = false;
    bool underline = false;
    friend bool operator==(TerminalLook, TerminalLook) = default;
};

TerminalLook terminal_look(CellStyle style, int colours);

// The curses colour pair for a foreground and background (ANSI numbers below `colours`): all
// colours² combinations get numbers 0..colours²-1, with light grey on black, the screen's
// usual look, on pair 0, the one curses draws without a pair of its own.
int colour_pair_number(std::uint8_t foreground, std::uint8_t background, int colours);

} // namespace rizor
