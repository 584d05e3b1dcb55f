// Paces virtual time against the host's clock, at every timer tick, as --speed asks:
//
//   max     never waits
//   X       virtual time runs at X times real time
//   auto    real time while a banner or tone is under way, so they scroll and sound as a user
//           would see and hear them; idle stretches are skipped at AUTO_IDLE_SPEED times real
//           time, so that waiting for the next poll takes a moment
//
// When the host falls behind (a slow terminal, a stopped process) the pace starts afresh from
// where it is rather than racing to catch up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace machine {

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

class Pacer {
public:
    // `under_way`: whether a banner or tone is under way now (asked with Pace::automatic).
    Pacer(Speed speed, std::function<bool()> under_way);

    void on_tick(std::uint64_t now_cycles);

private:
    using Clock = std::chrono::steady_clock;

    double factor_now() const;
    void start_afresh(std::uint64_t now_cycles, double factor);

    Speed speed_;
    std::function<bool()> under_way_;
    bool started_ = false;
    double factor_ = 1.0;
    std::uint64_t start_cycles_ = 0;
    Clock::time_point start_host_;
};

} // namespace machine
