// Runs a tool as a person would, through the shell, for the tests of the built binaries.
#pragma once

#include <string>

namespace center_test {

struct CommandRun {
    int status = -1; // the exit status, or -1 when the tool did not exit normally
    std::string out; // what it wrote to standard output
};

// `command` is a shell command line; callers quote what needs it and redirect standard error.
CommandRun run_command(const std::string& command);

} // namespace center_test
