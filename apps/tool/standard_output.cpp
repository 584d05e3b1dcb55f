#include "apps/tool/standard_output.h"

#include "apps/tool/exit_status.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

namespace tool {

wire::Result<void, std::string> standard_output_written() {
    // The stream and the C library's buffer beneath it: a write that failed in either leaves
    // its mark, and flushing both brings out one still held in a buffer.
    errno = 0;
    std::cout.flush();
    const bool stream_failed = !std::cout;
    const int flushed = std::fflush(stdout);
    const int error = errno;
    if (!stream_failed && flushed == 0 && std::ferror(stdout) == 0) {
        return {};
    }
    // A write that failed earlier has left no reason behind by now; the flush gives one.
    return wire::failure("cannot write standard output: " +
                         (error != 0 ? std::generic_category().message(error)
                                     : std::string("a write to it failed")));
}

int checked_exit(std::string_view tool, int status) {
    const auto written = standard_output_written();
    if (written) {
        return status;
    }
    std::cerr << tool << ": " << written.error() << "\n";
    return status == EXIT_DONE ? EXIT_OUTPUT_FAILED : status;
}

} // namespace tool
