// Thrown from a timer tick when the user quits a run (q, Ctrl-C, a signal). It unwinds out of
// whatever the virtual PC was doing, a banner included, as a machine halt does: the user should
// not have to wait for the watcher to finish.
#pragma once

namespace rizor {

struct RunInterrupted {
    // Ctrl-C or a stop signal, which the exit status tells (130); not so for the quit key.
    bool by_signal = false;
};

// Thrown from a timer tick once the run's virtual time is over while the foreground is inside
// a long step of its own (a dos-busy, a disk-busy): the run ends at its --run time whatever
// the foreground is doing.
struct RunOver {};

} // namespace rizor
