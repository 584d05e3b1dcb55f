// One run of a session from start to end: the launcher starts the watcher, and the foreground
// program works (waiting for keys through DOS, doing what falls due) until the end of the run
// or until the user quits, paced as --speed asks, with the live screen when interactive. Then
// the outputs asked for are written and the exit status is worked out.
#pragma once

#include "apps/rizor/live_screen.h"
#include "apps/rizor/session.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rizor {

struct RunControls {
    std::uint64_t end_cycles = 0; // virtual time since boot at which the run ends
    std::vector<LiveKey> keys;    // for the live screen
    // How long the live screen's last picture stays up after a run that ended by itself.
    std::chrono::milliseconds linger{0};
    // Called with the live screen as soon as it is up, for keys that answer on it.
    std::function<void(LiveScreen&)> on_live_screen;
};

struct RunOutcome {
    launcher::StartReport started;
    std::optional<std::string> halted; // why the virtual PC halted, when it did
    bool interrupted = false;          // the user quit
};

// Throws SetupError when the live screen cannot be had.
RunOutcome run_session(Session& session, const RunControls& controls);

// Ends the account and writes the screen dump and the speaker's WAV file when asked for; gives
// the exit status: faults first, then outputs that could not be written, else clean. Problems
// go to standard error.
int conclude_run(Session& session, const RunOutcome& outcome);

} // namespace rizor
