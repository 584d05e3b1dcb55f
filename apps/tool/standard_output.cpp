#include "apps/tool/standard_output.h"

#include "apps/tool/exit_status.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

namespace tool {

std::optional<std::string> standard_output_failure() {
    // The stream and the C library's buffer beneath it: a write that failed in either leaves
    // its mark, and flushing both brings out one still held in a buffer.
    errno = 0;
    std::cout.flush();
    const bool stream_failed = !std::cout;
    const int flushed = std::fflush(stdout);
    const int error = errno;
    if (!stream_failed && flushed == 0 && std::ferror(stdout) == 0) {
        return std::nullopt;
    }
    // A write that failed earlier has left no reason behind by now; the flush gives one.
    return "cannot write standard output: " +
           (error != 0 ? std::generic_category().message(error) : "a write to it failed");
}

int checked_exit(std::string_view tool, int status) {
    const std::optional<std::string> failure = standard_output_failure();
    if (!failure) {
        return status;
    }
    std::cerr << tool << ": " << *failure << "\n";
    return status == EXIT_DONE ? EXIT_OUTPUT_FAILED : status;
}

} // namespace tool
