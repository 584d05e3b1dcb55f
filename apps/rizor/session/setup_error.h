// A run that cannot be set up as asked: a folder that cannot be mounted, a trace file that
// cannot be opened, a video mode the adapter lacks. Its message is for the user as it is, and
// rizor ends with EXIT_BAD_USAGE before anything runs.
#pragma once

#include <stdexcept>

namespace rizor {

class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace rizor
