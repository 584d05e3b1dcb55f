#include "machine/clock.h"

#include <algorithm>

#include "machine/halt.h"

namespace machine {

void Clock::fire_next_event() {
    if (!events_.empty() && events_.top().at <= next_tick_at_) {
        // Moved out before it runs: the action may schedule more events.
        auto action = std::move(const_cast<Event&>(events_.top()).action);
        events_.pop();
        refresh_quiet_until();
        action();
        return;
    }
    ++ticks_;
    next_tick_at_ += pit_.channel0_period();
    refresh_quiet_until();
    for (auto& listener : tick_listeners_)
        listener();
}

void Clock::advance_to(std::uint64_t target) {
    for (;;) {
        const std::uint64_t next = next_event_time();
        const std::uint64_t step = next < target ? next : target;
        if (step > now_ && time_gate_) {
            time_gate_(step);
            if (next_event_time() != next) {
                // Something came meanwhile: it goes first, and the moves stop there, so that
                // the interrupt window after it comes before what it brings in turn.
                target = std::min(target, next_event_time());
                continue;
            }
        }
        if (next > target)
            break;
        if (next > now_)
            now_ = next;
        fire_next_event();
    }
    if (target > now_)
        now_ = target;
    check_hard_limit();
}

void Clock::check_hard_limit() {
    if (hard_limit_ != 0 && now_ > hard_limit_) {
        hard_limit_ = 0;
        refresh_quiet_until();
        throw MachineHalt("the run went past its time limit");
    }
}

} // namespace machine
