// The tools run as a person runs them, through the shell, for the tests of the built binaries:
// what they print, on which stream, and their exit status.
#pragma once

#include "tests/support/temp_drive.h"

#include <filesystem>
#include <string>

namespace apps_test {

struct ToolRun {
    int status = -1; // -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

std::string file_text(const std::filesystem::path& file);

// `command` is a shell command line whose standard error goes through a file in `folder`;
// callers quote what needs it.
ToolRun run_tool(const std::string& command, const test_support::TempDrive& folder);

// The built rizor with `arguments`.
ToolRun rizor(const std::string& arguments, const test_support::TempDrive& folder);

// Writes `text` as the script run.rzs in `folder`; gives its path quoted for the shell.
std::string write_script(const test_support::TempDrive& folder, const std::string& text);

// `path` in single quotes for the shell.
std::string quoted(const std::filesystem::path& path);

} // namespace apps_test
