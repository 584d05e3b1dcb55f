// Paces virtual time against the host's clock, as --speed asks:
//
//   max     never waits
//   X       virtual time runs at X times real time
//   auto    real time while a banner or tone is under way, so they scroll and sound as a user
//           would see and hear them; idle stretches are skipped at AUTO_IDLE_SPEED times real
//           time, so that waiting for the next poll takes a moment
//
// The host sleeps only when something needs it: while a banner or tone is under way, or when
// there is something new to show, at every timer tick, so that it is seen and heard at its
// moment; otherwise virtual time runs on unpaced until it is a second of host time ahead and
// then waits for the host in one sleep, which a key cuts short. When the host falls behind (a
// slow terminal, a stopped process) the pace starts afresh from where it is rather than racing
// to catch up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace rizor {

// How fast virtual time runs against the host's clock.
enum class Pace : std::uint8_t { max, automatic, factor };
struct Speed {
    Pace pace = Pace::max;
    double factor = 1.0; // with Pace::factor
};

// Skipped rather than jumped over at once: a poll period (55 seconds) passes in half a second,
// an idle live session does not keep a host core busy racing through virtual days, and its
// clock stays readable.
constexpr double AUTO_IDLE_SPEED = 100.0;

// The longest an idle run waits between two looks at the host: the status line's clock.
constexpr std::chrono::seconds IDLE_WAKE_INTERVAL{1};

class Pacer {
public:
    using Clock = std::chrono::steady_clock;
    // Waits until the time given, or less when something comes (a key); the default sleeps.
    using Wait = std::function<void(Clock::time_point)>;

    // `under_way`: whether a banner or tone is under way now.
    Pacer(Speed speed, std::function<bool()> under_way, Wait wait = {});

    // At every timer tick, with whether there is something new to show. True when the host
    // caught up with virtual time here: the moment to look at keys and draw.
    bool on_tick(std::uint64_t now_cycles, bool something_to_show);

private:
    double factor_now() const;
    void start_afresh(std::uint64_t now_cycles, double factor);
    void wait_until(Clock::time_point due);

    Speed speed_;
    std::function<bool()> under_way_;
    Wait wait_;
    bool started_ = false;
    double factor_ = 1.0;
    std::uint64_t start_cycles_ = 0;
    Clock::time_point start_host_;
    Clock::time_point next_idle_wake_;
};

} // namespace rizor
