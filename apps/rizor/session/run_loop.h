// One run of a session from start to end: the launcher starts the watcher, and the foreground
// program works (waiting for keys through DOS, doing what falls due) until the end of the run
// or until the user quits, paced as --speed asks, with the live screen when interactive. Then
// the outputs asked for are written and the exit status is worked out.
#pragma once

#include "apps/rizor/exit_status.h"
#include "apps/rizor/screen/live_screen.h"
#include "apps/rizor/session/session.h"
#include "apps/rizor/session/stop_signal.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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
    bool start_done = false;           // the launcher's start came back (with `started`)
    std::optional<std::string> halted; // why the virtual PC halted, when it did
    bool interrupted = false;          // the user quit
    bool by_signal = false;            // by Ctrl-C or a stop signal
    // An output that could not be written during the run (the run stopped there).
    std::optional<std::string> output_failed;
};

// Throws SetupError when the live screen cannot be had. `stop` notes Ctrl-C and SIGTERM in a
// headless run (null in a live one, whose terminal has its own handling).
RunOutcome run_session(Session& session, const RunControls& controls, const StopSignal* stop);

// Ends the account and writes the screen dump and the speaker's WAV file when asked for; gives
// the exit status: faults first, then outputs that could not be written, else clean. Problems
// go to standard error.
int conclude_run(Session& session, const RunOutcome& outcome);

// What a command's run came to: its exit status, and the session with the run's outcome when
// the session could be set up.
struct CommandRun {
    int status = EXIT_CLEAN;
    std::unique_ptr<Session> session;
    RunOutcome outcome;
};

// A command's whole run: the session set up from `options`, made ready by `prepare` (which
// gives the controls of the run), run, and concluded. A SetupError from any of these steps is
// said on standard error and ends the command with EXIT_BAD_USAGE and no session, since what
// was asked cannot be done; nothing is concluded then. An OutputError there ends it likewise
// with EXIT_RUN_FAILED.
CommandRun run_command(const RunOptions& options,
                       const std::function<RunControls(Session&)>& prepare);

// Prints `heading` (when there is one) and the account's lines on standard output, or on
// standard error when the trace goes to standard output; gives that stream for what follows.
std::ostream& print_account(Session& session, std::string_view heading = {});

} // namespace rizor
