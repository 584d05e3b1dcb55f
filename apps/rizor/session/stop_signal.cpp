#include "apps/rizor/session/stop_signal.h"

#include <csignal>

namespace rizor {

namespace {

volatile std::sig_atomic_t stop_raised = 0;

extern "C" void note_stop(int) {
    stop_raised = 1;
}

struct Saved {
    void (*interrupt)(int) = SIG_DFL;
    void (*terminate)(int) = SIG_DFL;
};
Saved saved;

} // namespace

StopSignal::StopSignal() {
    stop_raised = 0;
    saved.interrupt = std::signal(SIGINT, note_stop);
    saved.terminate = std::signal(SIGTERM, note_stop);
}

StopSignal::~StopSignal() {
    std::signal(SIGINT, saved.interrupt);
    std::signal(SIGTERM, saved.terminate);
}

bool StopSignal::raised() const {
    return stop_raised != 0;
}

} // namespace rizor
