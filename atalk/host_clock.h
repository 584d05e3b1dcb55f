// The network's clock for a host program: the host's steady clock counted in PIT input cycles
// since the clock was made, with a queue of timed events. Its loop sleeps in the link's poll
// until the next event is due or a frame arrives, so that an idle program costs no CPU.
#pragma once

#include "atalk/clock.h"
#include "atalk/ltoudp_link.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace atalk {

class HostClock final : public EventClock {
public:
    HostClock();

    std::uint64_t now_cycles() const override;
    void schedule(std::uint64_t at_cycles, std::function<void()> action) override;

    // Runs events at their moments and hands the link's frames to its receiver as they come,
    // until `deadline_cycles` or until `stop` (checked after every event and every wake) says
    // so. A signal that interrupts the wait wakes the loop too, so `stop` may look at a flag
    // that a handler sets.
    void run_until(std::uint64_t deadline_cycles, LtoudpLink& link,
                   const std::function<bool()>& stop = {});
    void run_for(std::uint64_t cycles, LtoudpLink& link, const std::function<bool()>& stop = {});

    // The same loop over any wait: `wait(timeout_ms)` sleeps up to that long, or less when
    // something comes.
    using Wait = std::function<void(int timeout_ms)>;
    void run_until(std::uint64_t deadline_cycles, const Wait& wait,
                   const std::function<bool()>& stop = {});
    void run_for(std::uint64_t cycles, const Wait& wait, const std::function<bool()>& stop = {});

private:
    // Runs every event that is due; whether `stop` asked to end.
    bool run_due(const std::function<bool()>& stop);

    std::chrono::steady_clock::time_point start_;
    std::uint64_t sequence_ = 0;
    // In time order, and in the order scheduled among events of one moment.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> events_;
};

} // namespace atalk
