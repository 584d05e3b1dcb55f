// What a script's lines come to, as the run reports them: '#' starts a comment only at the
// start of a line or after a blank outside a quoted word; a read says what it got; a line
// timed after the run's end is said to be one that will not run, not dropped unsaid.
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

TEST(RizorScriptLines, AreReportedAsTheyCameOut) {
    TempDrive folder;
    const std::string script =
        apps_test::write_script(folder, "# a comment line\n"
                                        "5s notice \"Room #5\" # the notice\n"
                                        "+5s key a#b\n"
                                        "+1s read F:\\MAILBOX\\USER0001.MBX\\MSGS.DAT\n"
                                        "+1s read F:\\NOPE.DAT\n"
                                        "20m mail BOB\n");
    const ToolRun run = rizor("shrwatch --headless --run 3m --script " + script, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("script line 2: notice \"Room #5\"\n"));
    EXPECT_THAT(run.out, HasSubstr("new-user notice announced: New User Notice: Room #5 * * *"));
    EXPECT_THAT(run.out, HasSubstr("script line 3: key a#b\n"));
    EXPECT_THAT(run.out, HasSubstr("read F:\\MAILBOX\\USER0001.MBX\\MSGS.DAT: 404 bytes"));
    EXPECT_THAT(run.out, HasSubstr("read F:\\NOPE.DAT: not read: DOS error 2"));
    const std::string after = "script line 6 (mail BOB) is timed at 00:20:00.00, after the run's "
                              "end at 00:03:00.00: it will not run";
    EXPECT_THAT(run.out, HasSubstr(after));
    EXPECT_THAT(run.err, HasSubstr("rizor: --script: " + after));
}

} // namespace
