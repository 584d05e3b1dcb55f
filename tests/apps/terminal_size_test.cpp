// The live screen's size rule: the 25 rows, the status line and the key line need 80x27; a
// smaller terminal is told what is needed instead of being given a cropped picture.
#include "apps/rizor/screen/terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(TerminalSize, FitsFromEightyByTwentySeven) {
    EXPECT_TRUE(rizor::terminal_fits(80, 27).ok());
    EXPECT_TRUE(rizor::terminal_fits(132, 50).ok());
}

TEST(TerminalSize, SmallerSaysWhatItNeeds) {
    for (const auto& [columns, lines] : {std::pair{79, 27}, std::pair{80, 26}, std::pair{80, 25}}) {
        const auto fits = rizor::terminal_fits(columns, lines);
        ASSERT_FALSE(fits.ok()) << columns << "x" << lines;
        EXPECT_THAT(fits.error(),
                    ::testing::HasSubstr("needs 80x27 (25 rows, the status line, the key "
                                         "line); this terminal is " +
                                         std::to_string(columns) + "x" + std::to_string(lines)));
    }
}

} // namespace
