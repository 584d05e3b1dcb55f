// Runs a tool as a person would, through the shell, for the tests of the built binaries.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

struct CommandRun {
    int status = -1; // the exit status, or -1 when the tool did not exit normally
    std::string out; // what it wrote to standard output
};

// `command` is a shell command line; callers quote what needs it and redirect standard error.
CommandRun run_command(const std::string& command);

// A tool in a process of its own, its standard output and error going to files, while the
// test goes on; killed when the test no longer needs it.
class BackgroundRun {
public:
    BackgroundRun(const char* binary, const std::vector<std::string>& arguments,
                  std::filesystem::path out, std::filesystem::path err);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    std::string out() const;
    std::string err() const;
    // Waits up to 10 s for `text` in the output.
    bool wait_for(const std::string& text) const;
    // Sends the signal and waits for the end: the exit status, or -1.
    int end_with(int signal);

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

// The whole of a file, empty when it cannot be read.
std::string file_text(const std::filesystem::path& file);

} // namespace test_support
