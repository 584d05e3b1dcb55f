// Thrown from a timer tick when the user quits a live run (q, Ctrl-C, a signal). It unwinds out
// of whatever the virtual PC was doing, a banner included, as a machine halt does: the user
// should not have to wait for the watcher to finish.
#pragma once

namespace rizor {

struct RunInterrupted {};

} // namespace rizor
