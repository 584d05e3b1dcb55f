// The live demonstration on a terminal (script(1) gives it one): a single q ends the whole of
// it, not only the watcher shown at that moment.
#include "tests/apps/tool_run.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using apps_test::ToolRun;
using test_support::TempDrive;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(RizorLiveDemo, EndsAtTheFirstQ) {
    TempDrive folder;
    // q while SHRWATCH's part runs; the terminal stays open a while after it, so that a demo
    // that went on to TLKWATCH would show it.
    const ToolRun run = apps_test::run_tool(
        "(sleep 3; printf q; sleep 8) | timeout 60 script -qec \"stty rows 30 cols 100; "
        "TERM=xterm '" +
            std::string(RIZOR_BINARY) + "' demo\" /dev/null",
        folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("rizor demo: SHRWATCH in a virtual PC"));
    EXPECT_THAT(run.out, HasSubstr(" quit at virtual time "));
    EXPECT_THAT(run.out, Not(HasSubstr("rizor demo: TLKWATCH")));
}

} // namespace
