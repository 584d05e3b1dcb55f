// Every tool answers --version with the project's version as CMake's project() gives it.
#include "tests/apps/tool_run.h"
#include "tests/support/temp_drive.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ToolVersion, IsTheProjectsVersion) {
    for (const auto& [tool, binary] :
         {std::pair{"rizor", RIZOR_BINARY}, std::pair{"urezad", UREZAD_BINARY},
          std::pair{"atalk", ATALK_BINARY}}) {
        test_support::TempDrive folder;
        const apps_test::ToolRun run =
            apps_test::run_tool(apps_test::quoted(binary) + " --version", folder);
        EXPECT_EQ(run.status, 0) << tool << ": " << run.err;
        EXPECT_EQ(run.out, std::string(tool) + " " + MAILWATCH_VERSION + "\n");
    }
}

} // namespace
