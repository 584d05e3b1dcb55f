// An output of the run (the trace, a capture, the screen dump, the WAV file) that cannot be
// written, at the start or at any moment of the run: the run stops, the message (option, file,
// reason) is said, and rizor ends with EXIT_RUN_FAILED. Nothing is written silently to nowhere.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rizor {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "OPTION: cannot write 'FILE': REASON", the reason from errno as the failed call left it.
std::string cannot_write(std::string_view option, const std::filesystem::path& file);

// Makes `file` (empty) now, so that a folder that does not exist or a file that cannot be made
// stops the run before it starts rather than after it; throws OutputError.
void check_writable(std::string_view option, const std::filesystem::path& file);

} // namespace rizor
