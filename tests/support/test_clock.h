// A clock for the network tests: events in time order, run until none is left or a moment
// is reached, as the virtual PC's event queue runs them.
#pragma once

#include "atalk/clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace test_support {

class TestClock final : public atalk::EventClock {
public:
    std::uint64_t now_cycles() const override { return now_; }
    void schedule(std::uint64_t at_cycles, std::function<void()> action) override {
        events_.emplace(std::make_pair(at_cycles < now_ ? now_ : at_cycles, sequence_++),
                        std::move(action));
    }
    // Runs the events due up to `until` (all of them by default), each at its moment.
    void run(std::uint64_t until = ~0ull) {
        while (!events_.empty() && events_.begin()->first.first <= until) {
            auto next = events_.begin();
            now_ = next->first.first;
            auto action = std::move(next->second);
            events_.erase(next);
            action();
        }
        if (until != ~0ull && until > now_)
            now_ = until;
    }

    // Events scheduled and not yet run.
    std::size_t waiting() const { return events_.size(); }

private:
    std::uint64_t now_ = 0;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> events_;
};

} // namespace test_support
