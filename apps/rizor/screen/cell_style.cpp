#include "apps/rizor/screen/cell_style.h"

namespace rizor {

namespace {

constexpr std::uint8_t LIGHT_GREY = 7;
constexpr std::uint8_t WHITE = 15;
constexpr std::uint8_t BRIGHT = 0x08;
constexpr std::uint8_t BLINK_BIT = 0x80;

// The MDA's reading: of the colour bits only "black on light", "underlined" and "black on
// black" mean anything; everything else is light on black. Reverse cells ignore intensity.
CellStyle monochrome_style(std::uint8_t attribute) {
    const std::uint8_t foreground = attribute & 0x07;
    const std::uint8_t background = (attribute >> 4) & 0x07;
    const bool bright = (attribute & BRIGHT) != 0;
    CellStyle style;
    style.blink = (attribute & BLINK_BIT) != 0;
    if (foreground == 0 && background == 0) {
        style.foreground = 0; // invisible
    } else if (foreground == 0 && background == 7) {
        style.foreground = 0;
        style.background = LIGHT_GREY;
    } else {
        style.foreground = bright ? WHITE : LIGHT_GREY;
        style.underline = foreground == 1 && background == 0;
    }
    return style;
}

} // namespace

CellStyle cell_style(std::uint8_t attribute, AttributeStyle style) {
    if (style == AttributeStyle::monochrome) {
        return monochrome_style(attribute);
    }
    CellStyle cell;
    cell.foreground = attribute & 0x0F;
    if (style == AttributeStyle::colour_bright_background) {
        cell.background = (attribute >> 4) & 0x0F;
    } else {
        cell.background = (attribute >> 4) & 0x07;
        cell.blink = (attribute & BLINK_BIT) != 0;
    }
    return cell;
}

std::uint8_t ansi_colour(std::uint8_t adapter_colour) {
    const std::uint8_t blue = adapter_colour & 0x01;
    const std::uint8_t green = adapter_colour & 0x02;
    const std::uint8_t red = (adapter_colour >> 2) & 0x01;
    return static_cast<std::uint8_t>((adapter_colour & BRIGHT) | (blue << 2) | green | red);
}

TerminalLook terminal_look(CellStyle style, int colours) {
    TerminalLook look;
    look.foreground = ansi_colour(style.foreground);
    look.background = ansi_colour(style.background);
    look.blink = style.blink;
    look.underline = style.underline;
    if (colours < 16) {
        look.bold = (look.foreground & BRIGHT) != 0;
        look.foreground &= 0x07;
        look.background &= 0x07;
    }
    return look;
}

int colour_pair_number(std::uint8_t foreground, std::uint8_t background, int colours) {
    // XOR with light grey is its own inverse, so every combination keeps a number of its own.
    return (background * colours + foreground) ^ LIGHT_GREY;
}

} // namespace rizor
