// The account names what actually happened: a watcher whose start-up refused (too old a DOS,
// too little memory) is told as refusing to start, with its reason, and a banner that the
// midnight rule cut short as such; neither is blamed on damaged mailbox files, which were
// never read or are sound.
#include "tests/apps/tool_run.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::PrintTo;

using apps_test::rizor;
using apps_test::ToolRun;
using test_support::TempDrive;
using ::testing::HasSubstr;
using ::testing::Not;

struct Cause {
    std::string label;
    std::string options;
    std::vector<std::string> told; // parts of the account
    int status = 4;                // the watcher did not stay resident
    std::string said = "rizor: SHRWATCH did not stay resident: it ended with exit code ";
};

class AccountCause : public ::testing::TestWithParam<Cause> {};

TEST_P(AccountCause, IsTheOneThatHappened) {
    TempDrive folder;
    const std::string script = apps_test::write_script(folder, "5s mail ALICE\n");
    const ToolRun run =
        rizor("shrwatch --headless --run 3m --script " + script + " " + GetParam().options, folder);
    for (const std::string& part : GetParam().told) {
        EXPECT_THAT(run.out, HasSubstr(part)) << run.out;
    }
    EXPECT_THAT(run.out, Not(HasSubstr("damaged"))) << run.out;
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_THAT(run.err, HasSubstr(GetParam().said));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AccountCause,
    ::testing::Values(
        Cause{"DosTooOld",
              "--dos-version 1.0",
              {"message shown: DOS Version 3.0 or later required to run RIZOR (at start-up, before "
               "any poll)",
               "SHRWATCH ended with exit code 2, not resident: it refused to start: DOS Version "
               "3.0 or later required to run RIZOR"},
              4,
              "rizor: SHRWATCH did not stay resident: it ended with exit code 2"},
        Cause{"TooLittleMemory",
              "--low-memory",
              {"not resident: it refused to start: Unable to load RIZOR because of insufficient "
               "memory"}},
        Cause{"RefusalNotShown", "--low-memory --flags 0", {"not resident: it refused to start"}},
        Cause{"BannerJustBeforeMidnight",
              "--clock 23:59:00",
              {"banner ran short (its delays ended at the last deadline before midnight, 40 ticks "
               "before it, so frames went by unseen): * * * ALICE has sent you new mail"},
              0,
              ""}),
    test_support::CaseLabel{});

} // namespace
