// The one error type of the mail-center stand-in. What went wrong decides what a tool tells its
// caller: input that cannot be stored is the caller's to fix, a file that cannot be read or
// written is the drive's, and a mailbox file that holds something the store cannot build on is
// damaged (a repair rebuilds it from what can be read).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace center {

enum class ErrorKind : std::uint8_t { bad_input, io, damaged };

class CenterError : public std::runtime_error {
public:
    CenterError(ErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

} // namespace center
