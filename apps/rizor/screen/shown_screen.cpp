/*
 * Lays out the displayed page at the width of the mode, as cells for drawing and as UTF-8 lines.
 */
#include "apps/rizor/screen/shown_screen.h"

#include "machine/memory.h"
#include "wire/cp437.h"

namespace rizor {

ScreenCells as_shown(const ScreenCells& page, int columns) {
    constexpr int WIDE = machine::TextAdapter::COLUMNS;
    if (columns >= WIDE) {
        return page;
    }
    ScreenCells shown{};
    // Black on black blanks, for the cells on the right that a narrow mode does not have.
    shown.fill(machine::Cell{0x20, 0x00});
    for (int row = 0; row < machine::TextAdapter::ROWS; ++row) {
        for (int column = 0; column < columns; ++column) {
            // With 40 columns, row 1 starts at cell 40 of the page and goes to cell 80 of the
            // 80-wide grid.
            shown[static_cast<std::size_t>(row * WIDE + column)] =
                page[static_cast<std::size_t>(row * columns + column)];
        }
    }
    return shown;
}

std::vector<std::string> shown_screen_lines(const machine::TextAdapter& video,
                                            const machine::Memory& memory) {
    const int columns = video.shown_columns();
    const std::uint32_t page = video.displayed_page_linear();
    std::vector<std::string> lines;
    lines.reserve(machine::TextAdapter::ROWS);
    for (int row = 0; row < machine::TextAdapter::ROWS; ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column) {
            // Two bytes a cell, the character first: in 40 columns row 1 starts 80 bytes into the
            // page.
            const auto cell = static_cast<std::uint32_t>((row * columns + column) * 2);
            wire::append_cp437_utf8(line, memory.read8(page + cell));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace rizor
