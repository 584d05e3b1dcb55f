#include "machine/machine.h"

#include <cstdio>

namespace machine {

namespace {

std::string hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

std::string far_text(pc::FarAddress at) {
    return hex4(at.segment) + ":" + hex4(at.offset);
}

constexpr int MAX_ROUTINE_DEPTH = 200;
// A wait that skips this many events with interrupts disabled and nothing changing waits for
// what can never come.
constexpr std::uint32_t HUNG_SKIP_LIMIT = 64;
// Reads of one unchanged location in a row that straight-line code makes without polling.
constexpr std::uint32_t STRAIGHT_LINE_REREADS = 2;

} // namespace

Machine::Machine() {
    trace_.set_time_source([this] { return std::make_pair(now_ms(), ticks_); });
    pit_.set_tone_listener([this](const Tone& tone) {
        trace_.emit(
            "tone",
            {{"hz", tone.hz}, {"start_tick", tone.start.tick}, {"end_tick", tone.end.tick}});
    });
}

// --- far routines --------------------------------------------------------------------------

void Machine::bind(pc::FarAddress at, pc::FarRoutine routine, std::string owner) {
    bindings_[at.linear()] = Binding{at, routine, nullptr, std::move(owner)};
}

void Machine::bind_host(pc::FarAddress at, HostRoutine routine, std::string owner) {
    bindings_[at.linear()] = Binding{at, nullptr, std::move(routine), std::move(owner)};
}

void Machine::unbind_range(std::uint32_t first_linear, std::uint32_t end_linear) {
    for (auto it = bindings_.begin(); it != bindings_.end();) {
        if (it->first >= first_linear && it->first < end_linear)
            it = bindings_.erase(it);
        else
            ++it;
    }
}

bool Machine::is_bound(pc::FarAddress at) const {
    return bindings_.count(at.linear()) != 0;
}

pc::FarAddress Machine::vector(std::uint8_t number) const {
    std::uint32_t at = number * 4u;
    return pc::FarAddress{memory_.read16(at + 2), memory_.read16(at)};
}

void Machine::set_vector(std::uint8_t number, pc::FarAddress handler) {
    std::uint32_t at = number * 4u;
    memory_.write16(at, handler.offset);
    memory_.write16(at + 2, handler.segment);
}

pc::Return Machine::run_routine(pc::FarAddress target) {
    auto found = bindings_.find(target.linear());
    if (found == bindings_.end()) {
        faults_.report("far call to nothing at " + far_text(target));
        return pc::Return::normal;
    }
    if (depth_ >= MAX_ROUTINE_DEPTH) {
        faults_.report("routines nested too deeply at " + far_text(target));
        throw MachineHalt("routines nested too deeply");
    }
    cpu_.cs = found->second.at.segment;
    ip_ = found->second.at.offset;
    ++depth_;
    pc::Return result = found->second.routine ? found->second.routine(*this) : found->second.host();
    --depth_;
    return result;
}

void Machine::enter_interrupt(pc::FarAddress handler, bool hardware_line, int irq) {
    push(cpu_.flags);
    push(cpu_.cs);
    push(ip_);
    cpu_.flags = static_cast<std::uint16_t>(cpu_.flags & ~(pc::FLAG_INTERRUPT | 0x0100));
    watch_interrupt_flag(); // the handler's time with interrupts disabled starts here
    pc::Return how = run_routine(handler);
    ip_ = pop();
    cpu_.cs = pop();
    std::uint16_t pushed_flags = pop();
    if (how == pc::Return::normal)
        cpu_.flags = pushed_flags;
    if (hardware_line && (pic_.isr() & (1u << irq)) != 0)
        faults_.report("no end of interrupt for IRQ" + std::to_string(irq));
}

void Machine::interrupt(std::uint8_t number) {
    spend(ACCESS_CYCLES * 4);
    enter_interrupt(vector(number), false, -1);
}

void Machine::call_as_interrupt(pc::FarAddress handler) {
    push(cpu_.flags);
    push(cpu_.cs);
    push(ip_);
    pc::Return how = run_routine(handler);
    ip_ = pop();
    cpu_.cs = pop();
    std::uint16_t pushed_flags = pop();
    if (how == pc::Return::normal)
        cpu_.flags = pushed_flags;
}

void Machine::call_far(pc::FarAddress routine) {
    push(cpu_.cs);
    push(ip_);
    run_routine(routine);
    ip_ = pop();
    cpu_.cs = pop();
}

void Machine::interrupt_window() {
    while (interrupts_enabled()) {
        int irq = pic_.pending();
        if (irq < 0)
            return;
        std::uint8_t number = pic_.acknowledge(irq);
        enter_interrupt(vector(number), true, irq);
    }
}

// --- time ----------------------------------------------------------------------------------

std::uint64_t Machine::next_event_time() const {
    std::uint64_t next = next_tick_at_;
    if (!events_.empty() && events_.top().at < next)
        next = events_.top().at;
    return next;
}

void Machine::fire_next_event() {
    if (!events_.empty() && events_.top().at <= next_tick_at_) {
        // Moved out before it runs: the action may schedule more events.
        auto action = std::move(const_cast<Event&>(events_.top()).action);
        events_.pop();
        action();
        return;
    }
    ++ticks_;
    next_tick_at_ += pit_.channel0_period();
    pic_.raise(0);
    for (auto& listener : tick_listeners_)
        listener();
}

void Machine::advance_to(std::uint64_t target) {
    while (next_event_time() <= target) {
        std::uint64_t next = next_event_time();
        if (next > now_)
            now_ = next;
        fire_next_event();
    }
    if (target > now_)
        now_ = target;
    check_hard_limit();
}

void Machine::check_hard_limit() {
    if (hard_limit_ != 0 && now_ > hard_limit_) {
        hard_limit_ = 0;
        throw MachineHalt("the run went past its time limit");
    }
}

void Machine::spend(std::uint64_t cycles) {
    // Event by event, so that a tick that falls inside a long stretch of work is taken when it
    // comes (interrupts enabled) or merges with the next one (disabled), as on a PC.
    const std::uint64_t target = now_ + cycles;
    while (next_event_time() <= target) {
        advance_to(next_event_time());
        watch_interrupt_flag();
        interrupt_window();
    }
    advance_to(target);
    watch_interrupt_flag();
    interrupt_window();
}

void Machine::wait_for_next_event() {
    advance_to(next_event_time());
    watch_interrupt_flag();
    interrupt_window();
}

void Machine::run_until(std::uint64_t cycles) {
    while (now_ < cycles) {
        std::uint64_t next = next_event_time();
        advance_to(next < cycles ? next : cycles);
        watch_interrupt_flag();
        interrupt_window();
    }
}

void Machine::schedule(std::uint64_t at_cycles, std::function<void()> action) {
    if (at_cycles < now_)
        at_cycles = now_;
    events_.push(Event{at_cycles, event_sequence_++, std::move(action)});
}

void Machine::watch_interrupt_flag() {
    if (interrupts_enabled()) {
        interrupts_off_tracked_ = false;
        return;
    }
    if (!interrupts_off_tracked_) {
        interrupts_off_tracked_ = true;
        interrupts_off_reported_ = false;
        interrupts_off_since_ = now_;
        return;
    }
    if (!interrupts_off_reported_ && now_ - interrupts_off_since_ > TICK_CYCLES) {
        interrupts_off_reported_ = true;
        faults_.report("interrupts disabled for longer than a tick");
    }
}

// --- ports ---------------------------------------------------------------------------------

void Machine::add_port_device(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    port_ranges_.emplace_back(first, last);
    port_devices_.push_back(device);
}

std::uint8_t Machine::port_read(std::uint16_t port) {
    if (port == Pic::COMMAND_PORT || port == Pic::DATA_PORT)
        return pic_.read(port);
    if ((port >= Pit::CHANNEL0_PORT && port <= Pit::CONTROL_PORT) || port == Pit::PORT_B)
        return pit_.read(port, moment());
    for (std::size_t i = 0; i < port_ranges_.size(); ++i)
        if (port >= port_ranges_[i].first && port <= port_ranges_[i].second)
            return port_devices_[i]->read_port(port);
    return 0xFF; // nothing on the bus answers
}

void Machine::port_write(std::uint16_t port, std::uint8_t value) {
    if (port == Pic::COMMAND_PORT || port == Pic::DATA_PORT) {
        pic_.write(port, value);
        return;
    }
    if ((port >= Pit::CHANNEL0_PORT && port <= Pit::CONTROL_PORT) || port == Pit::PORT_B) {
        pit_.write(port, value, moment());
        return;
    }
    for (std::size_t i = 0; i < port_ranges_.size(); ++i)
        if (port >= port_ranges_[i].first && port <= port_ranges_[i].second) {
            port_devices_[i]->write_port(port, value);
            return;
        }
}

// --- pc::Platform --------------------------------------------------------------------------

void Machine::before_read(std::uint32_t linear, std::uint8_t size) {
    bool unchanged = linear == last_read_linear_ && size == last_read_size_ &&
                     memory_.write_generation() == last_read_generation_;
    // Straight-line code may read one location a few times in a row (the bits of a flags
    // byte tested one after the other, a delay that starts where another one ended); only a
    // read repeated more often than that is taken for a polling loop. After a skip the count
    // starts again, since the event may have changed what the loop reads.
    unchanged_rereads_ = unchanged ? unchanged_rereads_ + 1 : 0;
    if (!unchanged)
        idle_skips_with_interrupts_off_ = 0;
    if (unchanged_rereads_ > STRAIGHT_LINE_REREADS) {
        if (!interrupts_enabled() && ++idle_skips_with_interrupts_off_ > HUNG_SKIP_LIMIT) {
            faults_.report("waiting with interrupts disabled for memory that cannot change");
            throw MachineHalt("hung with interrupts disabled");
        }
        wait_for_next_event();
        unchanged_rereads_ = 0;
    } else {
        spend(ACCESS_CYCLES);
    }
    last_read_linear_ = linear;
    last_read_size_ = size;
    last_read_generation_ = memory_.write_generation();
}

void Machine::before_write(std::uint32_t linear) {
    last_read_linear_ = 0xFFFFFFFFu;
    spend(ACCESS_CYCLES);
    if (write_check_ && !write_check_(cpu_.cs, linear)) {
        char text[64];
        std::snprintf(text, sizeof text, "code at %04X wrote outside its memory at %05X", cpu_.cs,
                      static_cast<unsigned>(linear));
        faults_.report(text);
    }
    for (auto& range : write_watches_)
        if (linear >= range.first && linear <= range.last)
            range.watch(linear);
}

std::uint8_t Machine::peek8(pc::FarAddress at) {
    before_read(at.linear(), 1);
    return memory_.read8(at);
}
std::uint16_t Machine::peek16(pc::FarAddress at) {
    before_read(at.linear(), 2);
    return memory_.read16(at);
}
std::uint32_t Machine::peek32(pc::FarAddress at) {
    before_read(at.linear(), 4);
    return memory_.read32(at);
}
void Machine::poke8(pc::FarAddress at, std::uint8_t value) {
    before_write(at.linear());
    memory_.write8(at, value);
}
void Machine::poke16(pc::FarAddress at, std::uint16_t value) {
    before_write(at.linear());
    memory_.write16(at, value);
}
void Machine::poke32(pc::FarAddress at, std::uint32_t value) {
    before_write(at.linear());
    memory_.write32(at, value);
}

void* Machine::near_data(std::uint16_t segment) {
    std::uint32_t linear = static_cast<std::uint32_t>(segment) << 4;
    if (write_check_ && !write_check_(cpu_.cs, linear))
        faults_.report("code at " + hex4(cpu_.cs) + " used segment " + hex4(segment) +
                       " as its own data");
    return memory_.host_pointer(linear);
}

std::uint8_t Machine::in8(std::uint16_t port) {
    last_read_linear_ = 0xFFFFFFFFu;
    spend(ACCESS_CYCLES);
    return port_read(port);
}

void Machine::out8(std::uint16_t port, std::uint8_t value) {
    last_read_linear_ = 0xFFFFFFFFu;
    spend(ACCESS_CYCLES);
    port_write(port, value);
}

void Machine::disable_interrupts() {
    cpu_.flags = static_cast<std::uint16_t>(cpu_.flags & ~pc::FLAG_INTERRUPT);
    watch_interrupt_flag();
}

void Machine::enable_interrupts() {
    watch_interrupt_flag();
    cpu_.flags = static_cast<std::uint16_t>(cpu_.flags | pc::FLAG_INTERRUPT);
    watch_interrupt_flag();
    interrupt_window();
}

void Machine::push(std::uint16_t value) {
    cpu_.sp = static_cast<std::uint16_t>(cpu_.sp - 2);
    memory_.write16(pc::FarAddress{cpu_.ss, cpu_.sp}, value);
}

std::uint16_t Machine::pop() {
    std::uint16_t value = memory_.read16(pc::FarAddress{cpu_.ss, cpu_.sp});
    cpu_.sp = static_cast<std::uint16_t>(cpu_.sp + 2);
    return value;
}

} // namespace machine
