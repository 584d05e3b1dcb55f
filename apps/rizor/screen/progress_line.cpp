/*
 * Writes a run's progress to standard error, over the same line each time. on_tick() returns at
 * once unless the line is shown and the next draw is due; then it turns cycles into milliseconds
 * and lets progress_text() word them. The destructor clears the line if one was drawn.
 */
#include "apps/rizor/screen/progress_line.h"

#include "apps/rizor/session/virtual_time.h"
#include "machine/machine.h"

#include <cmath>
#include <cstdio>

namespace rizor {

namespace {

// A run shorter than this ends before a person would wonder whether it is still going.
constexpr std::chrono::seconds QUIET_START{2};
constexpr std::chrono::milliseconds REDRAW_EVERY{250};

double cycles_to_ms(std::uint64_t cycles) {
    return static_cast<double>(cycles) * 1000.0 / machine::PIT_INPUT_HZ;
}

} // namespace

std::string progress_text(double now_ms, double end_ms, double host_seconds) {
    const double virtual_seconds = now_ms / 1000.0;
    const double factor = host_seconds > 0 ? virtual_seconds / host_seconds : 0;
    std::string text =
        "virtual " + format_virtual_time(now_ms) + " of " + format_virtual_time(end_ms);
    char speed[64];
    std::snprintf(speed, sizeof speed, ", %.0fx real time", factor);
    // Below 1 the rounded form would lose the value, 0.4 showing as 0x, so the first four
    // characters of the decimal text are used: 0.40x.
    text += factor >= 1 ? speed : ", " + std::to_string(factor).substr(0, 4) + "x real time";
    if (factor > 0) {
        // 60 s of 600 s reached in 2 s of host time is 30x, so the 540 s left take 18 s. A factor
        // of 0 gets no estimate, as this would divide by it.
        const double left_s = (end_ms - now_ms) / 1000.0 / factor;
        text += ", about " + std::to_string(static_cast<long long>(std::ceil(left_s))) + " s left";
    }
    return text;
}

ProgressLine::ProgressLine(std::uint64_t end_cycles, bool shown)
    : end_cycles_(end_cycles), shown_(shown), start_(Clock::now()),
      next_draw_(start_ + QUIET_START) {}

ProgressLine::~ProgressLine() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void ProgressLine::on_tick(std::uint64_t now_cycles) {
    if (!shown_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < next_draw_) {
        return;
    }
    next_draw_ = now + REDRAW_EVERY;
    const double host_seconds = std::chrono::duration<double>(now - start_).count();
    const std::string text =
        progress_text(cycles_to_ms(now_cycles), cycles_to_ms(end_cycles_), host_seconds);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace rizor
