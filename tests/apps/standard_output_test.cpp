// Standard output that cannot be written is an output like any other: each tool says so on
// standard error, naming standard output, and ends with status 1, whether it writes there at
// the end of a run (the account), at once (a mailbox's contents) or for --help.
#include "tests/apps/tool_run.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::PrintTo;

using apps_test::quoted;
using apps_test::run_tool;
using apps_test::ToolRun;
using test_support::TempDrive;
using ::testing::HasSubstr;

struct FullOutput {
    std::string label;
    std::string tool; // its name in the message
    std::string binary;
    std::string arguments; // "{}" stands for the test's folder, which holds a mailbox
};

class StandardOutput : public ::testing::TestWithParam<FullOutput> {};

TEST_P(StandardOutput, ThatCannotBeWrittenIsSaidWithStatusOne) {
    TempDrive folder;
    ASSERT_EQ(run_tool(apps_test::quoted(UREZAD_BINARY) + " create --root " +
                           apps_test::quoted(folder.root()),
                       folder)
                  .status,
              0);
    std::string arguments = GetParam().arguments;
    if (const std::size_t at = arguments.find("{}"); at != std::string::npos) {
        arguments.replace(at, 2, apps_test::quoted(folder.root()));
    }
    const ToolRun run =
        run_tool(apps_test::quoted(GetParam().binary) + " " + arguments + " >/dev/full", folder);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(GetParam().tool + ": cannot write standard output: "));
}

INSTANTIATE_TEST_SUITE_P(
    EveryTool, StandardOutput,
    ::testing::Values(
        FullOutput{"RizorShrwatchAccount", "rizor", RIZOR_BINARY, "shrwatch --headless --run 1h"},
        FullOutput{"RizorTlkwatchAccount", "rizor", RIZOR_BINARY, "tlkwatch --headless --run 2m"},
        FullOutput{"RizorDemo", "rizor", RIZOR_BINARY, "demo --headless"},
        FullOutput{"RizorHelp", "rizor", RIZOR_BINARY, "shrwatch --help"},
        FullOutput{"UrezadShow", "urezad", UREZAD_BINARY, "show --root {}"},
        FullOutput{"UrezadPost", "urezad", UREZAD_BINARY, "post --root {} --sender ALICE"},
        FullOutput{"UrezadHelp", "urezad", UREZAD_BINARY, "--help"},
        FullOutput{"AtalkHelp", "atalk", ATALK_BINARY, "lookup --help"}),
    test_support::CaseLabel{});

} // namespace
