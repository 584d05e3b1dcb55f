// Ctrl-C and SIGTERM during a headless run: noted, so that the run stops at the next timer tick
// and ends as a quit does (the account printed, temporary folders removed), instead of the
// process dying where it stands. The live screen has its own handling in the terminal.
#pragma once

namespace rizor {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool raised() const;
};

} // namespace rizor
