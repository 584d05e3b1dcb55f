// How the virtual PC stops a run it cannot go on with.
#pragma once

#include <stdexcept>

namespace machine {

// Thrown when the machine cannot go on (a runaway nesting of routines, a loop that waits with
// interrupts disabled for something that can never come, the hard time limit of a run). It
// unwinds to whoever started the run; the fault has been reported before.
class MachineHalt : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace machine
