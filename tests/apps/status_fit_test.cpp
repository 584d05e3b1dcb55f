// The live screen's status line fits the terminal's width: the flags' names give way first,
// then the latest event is cut with an ellipsis, never past the width.
#include "apps/rizor/screen/status_fit.h"
#include "tests/support/case_label.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::PrintTo;

const rizor::StatusParts PARTS = {
    "00:01:02.56  flags 06 [- beep banner]  SHRWATCH resident",
    "00:01:02.56  flags 06  SHRWATCH resident",
    "mail from ALICE announced: * * * ALICE has sent you new mail * * *",
};

std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (const char byte : text) {
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

struct Width {
    std::string label;
    int columns;
    std::string line;
};

class StatusLine : public ::testing::TestWithParam<Width> {};

TEST_P(StatusLine, FitsTheWidth) {
    const std::string line = rizor::fit_status_line(PARTS, GetParam().columns);
    EXPECT_EQ(line, GetParam().line);
    EXPECT_LE(characters(line), static_cast<std::size_t>(GetParam().columns));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, StatusLine,
    ::testing::Values(
        Width{"WideEnoughForAll", 140,
              "00:01:02.56  flags 06 [- beep banner]  SHRWATCH resident  | mail from ALICE "
              "announced: * * * ALICE has sent you new mail * * *"},
        Width{"WithoutTheFlagNames", 110,
              "00:01:02.56  flags 06  SHRWATCH resident  | mail from ALICE announced: * * * "
              "ALICE has sent you new mail * * *"},
        Width{"EightyColumns", 80,
              "00:01:02.56  flags 06  SHRWATCH resident  | mail from ALICE announced: * * * "
              "AL\u2026"},
        Width{"NoRoomForTheEvent", 40, "00:01:02.56  flags 06  SHRWATCH resident"}),
    test_support::CaseLabel{});

} // namespace
