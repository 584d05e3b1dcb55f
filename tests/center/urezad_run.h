// The urezad tool run as a person runs it, through the shell, for the tests of the built tool.
#pragma once

#include "tests/support/command_run.h"
#include "tests/support/temp_drive.h"

#include <string>

namespace center_test {

using test_support::CommandRun;
using test_support::run_command;

using test_support::TempDrive;

struct ToolRun {
    int status = -1;
    std::string output; // stdout and stderr together
};

// `arguments` are pasted into a shell command line; tests quote what needs it. A run that
// hangs is stopped, with status 124.
inline ToolRun urezad(const std::string& arguments) {
    CommandRun run =
        run_command(std::string("timeout 60 '") + UREZAD_BINARY + "' " + arguments + " 2>&1");
    return ToolRun{run.status, run.out};
}

inline std::string root_option(const TempDrive& drive) {
    return "--root '" + drive.root().string() + "'";
}

} // namespace center_test
