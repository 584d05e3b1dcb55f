#include "atalk/host_clock.h"

#include <algorithm>

namespace atalk {

namespace {

// A wait is cut into slices of at most this, so that a signal that comes just before the
// poll starts is noticed soon even though the poll itself missed it.
constexpr std::uint64_t LONGEST_WAIT_MS = 250;

} // namespace

HostClock::HostClock() : start_(std::chrono::steady_clock::now()) {}

std::uint64_t HostClock::now_cycles() const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start_)
                             .count();
    __extension__ typedef unsigned __int128 Wide;
    return static_cast<std::uint64_t>(static_cast<Wide>(elapsed) * CYCLES_PER_SECOND / 1000000000u);
}

void HostClock::schedule(std::uint64_t at_cycles, std::function<void()> action) {
    events_.emplace(std::make_pair(at_cycles, sequence_++), std::move(action));
}

bool HostClock::run_due(const std::function<bool()>& stop) {
    while (!events_.empty() && events_.begin()->first.first <= now_cycles()) {
        auto next = events_.begin();
        auto action = std::move(next->second);
        events_.erase(next);
        action();
        if (stop && stop())
            return true;
    }
    return false;
}

void HostClock::run_until(std::uint64_t deadline_cycles, LtoudpLink& link,
                          const std::function<bool()>& stop) {
    run_until(
        deadline_cycles, [&link](int timeout_ms) { link.receive_waiting(timeout_ms); }, stop);
}

void HostClock::run_until(std::uint64_t deadline_cycles, const Wait& wait,
                          const std::function<bool()>& stop) {
    for (;;) {
        if (stop && stop())
            return;
        if (run_due(stop))
            return;
        const std::uint64_t now = now_cycles();
        if (now >= deadline_cycles)
            return;
        std::uint64_t wake = deadline_cycles;
        if (!events_.empty())
            wake = std::min(wake, events_.begin()->first.first);
        // Rounded up, so that the loop never wakes a little early and spins.
        const std::uint64_t wait_ms =
            wake <= now ? 0 : ((wake - now) * 1000 + CYCLES_PER_SECOND - 1) / CYCLES_PER_SECOND;
        wait(static_cast<int>(std::min(wait_ms, LONGEST_WAIT_MS)));
    }
}

void HostClock::run_for(std::uint64_t cycles, LtoudpLink& link, const std::function<bool()>& stop) {
    run_until(now_cycles() + cycles, link, stop);
}

void HostClock::run_for(std::uint64_t cycles, const Wait& wait, const std::function<bool()>& stop) {
    run_until(now_cycles() + cycles, wait, stop);
}

} // namespace atalk
