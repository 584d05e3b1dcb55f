#include "tests/apps/tool_run.h"

#include "tests/support/command_run.h"

#include <fstream>
#include <sstream>

namespace apps_test {

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

ToolRun run_tool(const std::string& command, const test_support::TempDrive& folder) {
    const std::filesystem::path err = folder.root() / "stderr.txt";
    test_support::CommandRun run = test_support::run_command(command + " 2>" + quoted(err));
    return ToolRun{run.status, run.out, file_text(err)};
}

ToolRun rizor(const std::string& arguments, const test_support::TempDrive& folder) {
    return run_tool(quoted(RIZOR_BINARY) + " " + arguments, folder);
}

std::string write_script(const test_support::TempDrive& folder, const std::string& text) {
    const std::filesystem::path file = folder.root() / "run.rzs";
    std::ofstream(file, std::ios::binary) << text;
    return quoted(file);
}

} // namespace apps_test
