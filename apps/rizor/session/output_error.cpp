/*
 * Words a failed write from errno, and tries an output file out by creating or emptying it.
 */
#include "apps/rizor/session/output_error.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace rizor {

std::string cannot_write(std::string_view option, const std::filesystem::path& file) {
    // Copied first, because building the message could itself change errno.
    const int error = errno;
    return std::string(option) + ": cannot write '" + file.string() +
           "': " + std::generic_category().message(error != 0 ? error : EIO);
}

void check_writable(std::string_view option, const std::filesystem::path& file) {
    // Cleared so that an older error is not reported; if the open sets none, cannot_write falls
    // back to EIO.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw OutputError(cannot_write(option, file));
    }
}

} // namespace rizor
