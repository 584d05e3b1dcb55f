// The virtual PC's clock: virtual time in PIT input cycles, the timer ticks, the queue of timed
// events, the gate that may tie virtual time to the host's clock, and a run's hard limit.
#pragma once

#include "machine/pit.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace machine {

// Costs, in PIT input cycles (one cycle is 4 clocks of a 4.77 MHz 8088, about one memory
// access on its bus).
constexpr std::uint32_t ACCESS_CYCLES = 1;

class Clock {
public:
    static constexpr std::uint64_t TICK_CYCLES = 65536;

    // Each tick comes one channel-0 period of `pit` after the last.
    explicit Clock(const Pit& pit) : pit_(pit) {}
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    std::uint64_t now() const { return now_; }
    std::uint64_t ticks_since_boot() const { return ticks_; }
    Moment moment() const { return Moment{now_, ticks_}; }
    double now_ms() const { return static_cast<double>(now_) * 1000.0 / PIT_INPUT_HZ; }
    static std::uint64_t ms_to_cycles(double ms) {
        return static_cast<std::uint64_t>(ms * PIT_INPUT_HZ / 1000.0 + 0.5);
    }

    // An event at a moment of virtual time (now, if that has passed).
    void schedule(std::uint64_t at_cycles, std::function<void()> action) {
        if (at_cycles < now_)
            at_cycles = now_;
        events_.push(Event{at_cycles, event_sequence_++, std::move(action)});
        refresh_quiet_until();
    }
    // Called at every tick, in the order added.
    void add_tick_listener(std::function<void()> listener) {
        tick_listeners_.push_back(std::move(listener));
    }
    // Called before the clock moves on to a later moment, with that moment. A gate that ties
    // virtual time to the host's clock waits there, and may schedule events between now and
    // that moment (a frame that came from the host's network meanwhile), which then come
    // first. None: the clock jumps.
    void set_time_gate(std::function<void(std::uint64_t to_cycles)> gate) {
        time_gate_ = std::move(gate);
        refresh_quiet_until();
    }
    // A move past this moment throws MachineHalt, once (0: no limit).
    void set_hard_limit(std::uint64_t cycles) {
        hard_limit_ = cycles;
        refresh_quiet_until();
    }
    // While set, no move is quiet: whoever moves the clock looks at every step.
    void set_every_move_watched(bool watched) {
        every_move_watched_ = watched;
        refresh_quiet_until();
    }

    // The earlier of the next tick and the next event.
    std::uint64_t next_event_time() const {
        std::uint64_t next = next_tick_at_;
        if (!events_.empty() && events_.top().at < next)
            next = events_.top().at;
        return next;
    }
    // Whether the clock may move to `cycles` without looking further: before the next event,
    // within the hard limit, no gate to wait at and no move watched.
    bool quiet_before(std::uint64_t cycles) const { return cycles < quiet_until_; }
    // Moves to `cycles`, which quiet_before allows. Inline: every access spends this way.
    void move_quietly(std::uint64_t cycles) { now_ = cycles; }
    // Moves to `cycles` if no event falls due by then and no gate is to be waited at, then
    // checks the hard limit; false (the clock where it was) otherwise.
    bool move_before_next_event(std::uint64_t cycles) {
        if (cycles >= next_event_time() || time_gate_)
            return false;
        now_ = cycles;
        check_hard_limit();
        return true;
    }
    // Moves to `target` (or stays, if it has passed), firing every tick and event due by then
    // in order and waiting at the gate before each later moment. An event the gate brings in
    // ends the move at its own time, so that the PC takes its interrupts before the next one:
    // the caller moves on from there.
    void advance_to(std::uint64_t target);

private:
    struct Event {
        std::uint64_t at;
        std::uint64_t sequence;
        std::function<void()> action;
        bool operator>(const Event& other) const {
            return at != other.at ? at > other.at : sequence > other.sequence;
        }
    };

    void fire_next_event();
    void check_hard_limit();
    // After anything that moves the next event, the time gate, the hard limit or the watch.
    void refresh_quiet_until() {
        std::uint64_t until = time_gate_ || every_move_watched_ ? 0 : next_event_time();
        if (hard_limit_ != 0 && hard_limit_ < until)
            until = hard_limit_ + 1;
        quiet_until_ = until;
    }

    const Pit& pit_;
    std::uint64_t now_ = 0;
    std::uint64_t ticks_ = 0;
    std::uint64_t next_tick_at_ = TICK_CYCLES;
    // The clock may move up to (not including) this cycle without looking further: the next
    // event, one past the hard limit, or 0 while a time gate is set or every move is watched.
    std::uint64_t quiet_until_ = TICK_CYCLES;
    std::uint64_t hard_limit_ = 0;
    bool every_move_watched_ = false;
    std::uint64_t event_sequence_ = 0;
    std::priority_queue<Event, std::vector<Event>, std::greater<>> events_;
    std::vector<std::function<void()>> tick_listeners_;
    std::function<void(std::uint64_t)> time_gate_;
};

} // namespace machine
