// The port side of the face that program code sees: its reads and writes of I/O ports, each
// spending time, with a loop that polls a port skipped ahead to where the answer can change.
#include "machine/machine.h"

namespace machine {

void Machine::skip_to_port_change(std::uint64_t change) {
    // The clock moves to one access short of the change, so that the loop's next read comes at
    // the very cycle its own would have seen it; or to the next event, if that comes first.
    if (clock_.quiet_before(change)) {
        // Before the next event, with no gate to wait at and within the hard limit: what
        // advance_to would do.
        clock_.move_quietly(change - ACCESS_CYCLES);
        watch_interrupt_flag();
    } else if (clock_.next_event_time() <= change) {
        wait_for_next_event();
    } else {
        advance_to(change - ACCESS_CYCLES);
        watch_interrupt_flag();
    }
    ports_.poll_skipped();
}

std::uint8_t Machine::in8(std::uint16_t port) {
    // A loop that polls a port is skipped ahead to where the answer can change (PortBus).
    const void* site = __builtin_return_address(0);
    const bool polling = ports_.polls(port, site);
    // The common case of a loop that polls a port with clocked answers: no skip due, the
    // answer held, nothing due in the cycle the read spends, no interrupt to take and no
    // report to make in it. What follows is spend() and the bookkeeping below, for that case.
    const std::uint64_t at = clock_.now() + ACCESS_CYCLES;
    if (ports_.holds_until(port, at) && clock_.quiet_before(at)) [[likely]] {
        if (polling)
            return skip_and_read(port);
        if (!no_interrupt_work_by(at)) [[unlikely]]
            return in8_the_long_way(port, false);
        if (interrupts_enabled())
            watchdogs_.saw_interrupts_enabled();
        clock_.move_quietly(at);
        watchdogs_.forget_read();
        return ports_.note_read(port, ports_.held_value());
    }
    return in8_the_long_way(port, polling);
}

std::uint8_t Machine::skip_and_read(std::uint16_t port) {
    // A read of the held port that is due for a skip (in8_the_long_way: the skip, spend, the
    // read), for the case in which the skip and the read fall before the next event, no
    // interrupt is to be taken and no report to be made. Nothing is changed before that is
    // known but the held part of the pattern, which is only a cache. The caller has seen that
    // the part held holds the cycle after now: its end is the change.
    const std::uint64_t change = ports_.held_until();
    if (!clock_.quiet_before(change) || clock_.now() < ports_.held_from() ||
        !no_interrupt_work_by(change))
        return in8_the_long_way(port, true);
    // The read at the change finds the next part of the pattern, which begins there.
    if (!ports_.hold_next_part())
        return in8_the_long_way(port, true);

    clock_.move_quietly(change);
    watchdogs_.forget_read();
    if (interrupts_enabled())
        watchdogs_.saw_interrupts_enabled();
    ports_.poll_skipped();
    return ports_.note_read(port, ports_.held_value());
}

std::uint8_t Machine::in8_the_long_way(std::uint16_t port, bool polling) {
    watchdogs_.forget_read();
    if (polling)
        if (const std::uint64_t change = ports_.poll_skip_target(port))
            skip_to_port_change(change);
    spend(ACCESS_CYCLES);
    const std::uint8_t value = ports_.read_and_hold(port);
    if (ports_.unanswered(port)) [[unlikely]]
        watchdogs_.watch_unanswered_read(port, ports_.last_read_site(), clock_.now());
    return ports_.note_read(port, value);
}

void Machine::out8(std::uint16_t port, std::uint8_t value) {
    watchdogs_.forget_read();
    ports_.forget_last_read();
    spend(ACCESS_CYCLES);
    port_write(port, value);
}

} // namespace machine
