// The text screen as the display shows it, as wide as the mode is: 40 cells a row in modes 0
// and 1, 80 in the others (the BIOS's column count at 0040:004A), 25 rows from the displayed
// page, code page 437 as UTF-8. In a 40-column mode the PC's memory is read 40 cells a row, so
// a program that wrote 80-column rows is shown as the PC would show it.
#pragma once

#include "apps/rizor/screen/terminal.h"
#include "machine/video.h"

#include <string>
#include <vector>

namespace rizor {

// The cells of the displayed page in memory order (TextAdapter::screen_cells()) laid out as a
// mode `columns` wide shows them: in 40 columns, each row's right half is left dark.
ScreenCells as_shown(const ScreenCells& page, int columns);

std::vector<std::string> shown_screen_lines(const machine::TextAdapter& video,
                                            const machine::Memory& memory);

} // namespace rizor
