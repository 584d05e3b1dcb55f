// The screen as wide as the mode: in 40 columns the page's cells are read 40 a row, as the
// display shows them, and the right half of each row of the picture is dark.
#include "apps/rizor/screen/shown_screen.h"

#include <gtest/gtest.h>

namespace {

TEST(ShownScreen, FortyColumnsReadTheMemoryFortyCellsARow) {
    rizor::ScreenCells page{};
    for (std::size_t i = 0; i < page.size(); ++i) {
        page[i] = machine::Cell{static_cast<std::uint8_t>('A' + i % 26), 0x07};
    }
    const rizor::ScreenCells shown = rizor::as_shown(page, 40);
    EXPECT_EQ(shown[0], page[0]);
    EXPECT_EQ(shown[39], page[39]);
    EXPECT_EQ(shown[80], page[40]) << "row 1 starts at the 41st cell of memory";
    EXPECT_EQ(shown[80 * 24 + 39], page[40 * 24 + 39]);
    EXPECT_EQ(shown[40], (machine::Cell{0x20, 0x00})) << "dark past the mode's width";
    EXPECT_EQ(rizor::as_shown(page, 80), page);
}

} // namespace
