// The progress of a long headless run, on one status line of standard error when that is a
// terminal: the virtual time reached, the speed, and an estimate of the host time left. It
// shows only once the run has lasted a couple of seconds of host time, and is cleared at the
// end so that the account follows on a clean line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace rizor {

// "virtual 00:03:12.00 of 00:10:00.00, 412x real time, about 1 s left"
std::string progress_text(double now_ms, double end_ms, double host_seconds);

class ProgressLine {
public:
    // `shown`: whether there is a terminal to show it on.
    ProgressLine(std::uint64_t end_cycles, bool shown);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void on_tick(std::uint64_t now_cycles);

private:
    using Clock = std::chrono::steady_clock;

    std::uint64_t end_cycles_ = 0;
    bool shown_ = false;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point next_draw_;
};

} // namespace rizor
