// A script's mail line whose id a mail in the mailbox carries already: the mailbox store
// refuses it, the trace and the account say so, and the run goes on to the lines after it.
#include "tests/apps/tool_run.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using apps_test::rizor;
using apps_test::ToolRun;
using test_support::TempDrive;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(RizorScriptMail, WithATakenIdIsReportedAndTheRunGoesOn) {
    TempDrive folder;
    const std::string script = apps_test::write_script(
        folder, "5s mail ALICE id=5\n+60s mail DAVE id=5\n+60s mail CAROL\n");
    const std::string trace = (folder.root() / "trace.jsonl").string();
    const ToolRun run = rizor("shrwatch --headless --run 4m --script " + script + " --trace " +
                                  apps_test::quoted(trace),
                              folder);
    EXPECT_EQ(run.status, 0) << run.err;

    const std::string refusal = "mail 5 is already in the mailbox, from ALICE";
    EXPECT_THAT(run.out, HasSubstr("script line 2: mail DAVE id=5 (not done: " + refusal));
    EXPECT_THAT(run.out, HasSubstr("mail from CAROL announced"));
    EXPECT_THAT(run.out, Not(HasSubstr("DAVE has sent you new mail")));
    const std::string events = apps_test::file_text(trace);
    EXPECT_THAT(events, HasSubstr("\"error\":\"" + refusal));
    EXPECT_THAT(events, HasSubstr("\"line\":3,"));
}

} // namespace
