#include "apps/tool/interrupt.h"

#include <csignal>

namespace tool {

namespace {

volatile std::sig_atomic_t noted = 0;

extern "C" void note_interrupt(int) {
    noted = 1;
}

} // namespace

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the wait in poll ends at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() {
    return noted != 0;
}

} // namespace tool
