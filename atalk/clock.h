// The time a network runs on. Inside the virtual PC it is the machine's clock and event queue
// (PIT input cycles, deterministic); a host program gives it the host clock. The links and the
// node stack see only this.
#pragma once

#include <cstdint>
#include <functional>

namespace atalk {

// PIT input cycles a second: the unit of every time on a link.
constexpr std::uint64_t CYCLES_PER_SECOND = 1193182;

class EventClock {
public:
    virtual ~EventClock() = default;
    virtual std::uint64_t now_cycles() const = 0;
    // Runs `action` at `at_cycles` (at once, in order, if that moment has passed). The links and
    // nodes schedule actions on themselves: they live as long as the clock runs them.
    virtual void schedule(std::uint64_t at_cycles, std::function<void()> action) = 0;
};

} // namespace atalk
