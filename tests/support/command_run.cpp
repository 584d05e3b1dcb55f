/*
 * Runs tools for tests in two ways. run_command goes through the shell, blocks until the tool ends
 * and collects its output in memory. BackgroundRun forks and execs the binary directly, with its
 * output going to two files that are read afresh on each look while the child lives. A child is
 * reaped once, by end_with or else by the destructor.
 */
#include "tests/support/command_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

CommandRun run_command(const std::string& command) {
    CommandRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        run.out.append(chunk, got);
    // Called after the pipe is read to its end, so a tool with much to write is not left blocked
    // on a full pipe. The result is a wait status: exit code 3 has to be unpacked with
    // WEXITSTATUS.
    const int wait_status = ::pclose(pipe);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}

BackgroundRun::BackgroundRun(const char* binary, const std::vector<std::string>& arguments,
                             std::filesystem::path out, std::filesystem::path err)
    : out_(std::move(out)), err_(std::move(err)) {
    pid_ = ::fork();
    if (pid_ == 0) {
        std::freopen(out_.c_str(), "w", stdout);
        std::freopen(err_.c_str(), "w", stderr);
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(binary, argv.data());
        // Reached only when execv fails. _Exit leaves without running the exit handlers or
        // flushing the stream buffers copied from the test process; 127 is the shell's code for a
        // command not found.
        std::_Exit(127);
    }
}

BackgroundRun::~BackgroundRun() {
    // Once end_with has reaped the child, its number may belong to another process, so it must not
    // be signalled again.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string BackgroundRun::out() const {
    return file_text(out_);
}

std::string BackgroundRun::err() const {
    return file_text(err_);
}

bool BackgroundRun::wait_for(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
        // The whole file is searched each time, so text that arrives in two writes is still found.
        if (out().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int BackgroundRun::end_with(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace test_support
