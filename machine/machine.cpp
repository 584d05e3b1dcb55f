#include "machine/machine.h"

#include <algorithm>

#include "machine/hex.h"
#include "machine/register_check.h"
#include "machine/standard_ports.h"

namespace machine {

namespace {

// A wait that skips this many events in a row with nothing changing in memory waits for what
// can never come: with interrupts disabled, or with every request blocked.
constexpr std::uint32_t HUNG_SKIP_LIMIT = 64;
// Reads of one unchanged location in a row that straight-line code makes without polling.
constexpr std::uint32_t STRAIGHT_LINE_REREADS = 2;
// Accesses that cost no time (near data, the stack) made in a row with the clock standing
// still: far more than any routine makes between two accesses that do cost time.
constexpr std::uint64_t STILL_ACCESS_LIMIT = 10'000'000;
// The port that POST writes its progress codes to and code reads or writes for an I/O delay.
constexpr std::uint16_t DELAY_PORT = 0x80;
// Reads in a row of a port that no device answers, for longer than this, are a loop waiting
// for a device that is not there (a retrace poll of the colour port on a monochrome PC).
constexpr std::uint64_t UNANSWERED_POLL_LIMIT_CYCLES = PIT_INPUT_HZ;
// Such a loop reads at least once in this many cycles, the interrupts it lets in counted.
constexpr std::uint64_t UNANSWERED_POLL_CYCLES_PER_READ = 64;

// The PIC, the PIT and port B: the board answers them itself.
bool on_the_board(std::uint16_t port) {
    return port == Pic::COMMAND_PORT || port == Pic::DATA_PORT ||
           (port >= Pit::CHANNEL0_PORT && port <= Pit::CONTROL_PORT) || port == Pit::PORT_B;
}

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
    check_code_ended();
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
    // Also when a machine halt unwinds the routine.
    struct Running {
        int& depth;
        ~Running() { --depth; }
    };
    running_[depth_++] = found->second.at;
    Running running{depth_};
    return found->second.routine ? found->second.routine(*this) : found->second.host();
}

Machine::Frame Machine::push_interrupt_frame() {
    // FLAGS, CS, IP in one go when the guard has found the stack good for all six bytes.
    const auto sp = static_cast<std::uint16_t>(cpu_.sp - 6);
    const std::uint32_t at = pc::FarAddress{cpu_.ss, sp}.linear();
    if (cpu_.sp >= 6 && at + 6 <= ADDRESS_SPACE_BYTES &&
        (guard_ == nullptr || (guard_->generation() == stack_ok_generation_ &&
                               at >= stack_ok_first_ && at + 6 <= stack_ok_end_))) {
        memory_.write16(at + 4, cpu_.flags);
        memory_.write16(at + 2, cpu_.cs);
        memory_.write16(at, ip_);
        cpu_.sp = sp;
    } else {
        push(cpu_.flags);
        push(cpu_.cs);
        push(ip_);
    }
    return Frame{cpu_.ss, cpu_.sp};
}

void Machine::report_unbalanced_frame(const Frame& frame, bool with_flags, pc::FarAddress handler) {
    faults_.report("unbalanced stack: the routine at " + far_text(handler) +
                   " returned with SS:SP at " + far_text({cpu_.ss, cpu_.sp}) + ", its " +
                   (with_flags ? "interrupt" : "call") + " frame is at " +
                   far_text({frame.ss, frame.sp}));
    // Popped from where it lies, so that one slip is reported once.
    cpu_.ss = frame.ss;
    cpu_.sp = frame.sp;
}

void Machine::pop_frame(const Frame& frame, pc::Return how, bool with_flags,
                        pc::FarAddress handler) {
    if (cpu_.ss != frame.ss || cpu_.sp != frame.sp)
        report_unbalanced_frame(frame, with_flags, handler);
    ip_ = memory_.read16(pc::FarAddress{frame.ss, frame.sp});
    cpu_.cs = memory_.read16(pc::FarAddress{frame.ss, static_cast<std::uint16_t>(frame.sp + 2)});
    cpu_.sp = static_cast<std::uint16_t>(frame.sp + 4);
    if (!with_flags || how == pc::Return::far_return)
        return; // RETF: the flags word, if any, stays on the stack
    const std::uint16_t pushed_flags =
        memory_.read16(pc::FarAddress{frame.ss, static_cast<std::uint16_t>(frame.sp + 4)});
    cpu_.sp = static_cast<std::uint16_t>(frame.sp + 6);
    if (how == pc::Return::normal)
        cpu_.flags = pushed_flags;
}

void Machine::call_through_frame(pc::FarAddress handler) {
    const Frame frame = push_interrupt_frame();
    const pc::Return how = run_routine(handler);
    pop_frame(frame, how, true, handler);
}

void Machine::enter_interrupt(pc::FarAddress handler, bool hardware_line, int irq) {
    const Frame frame = push_interrupt_frame();
    cpu_.flags = static_cast<std::uint16_t>(cpu_.flags & ~(pc::FLAG_INTERRUPT | 0x0100));
    watch_interrupt_flag(); // the handler's time with interrupts disabled starts here
    const pc::Return how = run_routine(handler);
    pop_frame(frame, how, true, handler);
    if (hardware_line && (pic_.isr() & (1u << irq)) != 0)
        faults_.report("no end of interrupt for IRQ" + std::to_string(irq));
}

void Machine::interrupt(std::uint8_t number) {
    spend(ACCESS_CYCLES * 4);
    if (call_watch_ == nullptr) [[likely]] {
        enter_interrupt(vector(number), false, -1);
        return;
    }
    call_watch_->interrupt_entered(number);
    enter_interrupt(vector(number), false, -1);
    call_watch_->interrupt_returned(number);
}

void Machine::call_as_interrupt(pc::FarAddress handler) {
    call_through_frame(handler);
}

void Machine::call_far(pc::FarAddress routine) {
    const std::uint16_t caller_cs = cpu_.cs;
    if (call_watch_ != nullptr) [[unlikely]]
        call_watch_->far_call_entered(routine, caller_cs);
    push(cpu_.cs);
    push(ip_);
    const Frame frame{cpu_.ss, cpu_.sp};
    const pc::Return how = run_routine(routine);
    // A program's routine ends in its own return instruction: one that a far call enters must
    // end with RETF, since an IRET or RETF 2 would take a word off the caller's stack.
    if (how != pc::Return::far_return && is_program_routine(routine))
        faults_.report("the routine at " + far_text(routine) +
                       " was entered by a far call but returns as from an interrupt");
    pop_frame(frame, how, false, routine);
    if (call_watch_ != nullptr) [[unlikely]]
        call_watch_->far_call_returned(routine, caller_cs);
}

bool Machine::is_program_routine(pc::FarAddress at) const {
    const auto found = bindings_.find(at.linear());
    return found != bindings_.end() && found->second.routine != nullptr;
}

void Machine::call_entry(pc::FarAddress routine) {
    push(cpu_.cs);
    push(ip_);
    run_routine(routine);
}

void Machine::take_pending_interrupts() {
    while (interrupts_enabled()) {
        int irq = pic_.pending();
        if (irq < 0)
            return;
        deliver_hardware_interrupt(irq);
    }
}

void Machine::deliver_hardware_interrupt(int irq) {
    if (irq == 0)
        lost_tick_reported_ = false;
    const std::uint8_t number = pic_.acknowledge(irq);
    // The foreground's own code is interrupted: its witness looks at what it can see.
    const bool witnessed = witness_ != nullptr && depth_ == 0;
    if (witnessed)
        witness_->before_interrupt(irq);
    const pc::Registers before = cpu_;
    const pc::FarAddress handler = vector(number);
    enter_interrupt(handler, true, irq);
    if (!same_registers(before, cpu_, ALL_REGISTERS, ALL_FLAG_BITS)) {
        const std::string changed = changed_registers(before, cpu_);
        faults_.report("IRQ" + std::to_string(irq) + " (INT " + hex2(number) + "h, handler " +
                       far_text(handler) + ") returned to the interrupted code with " + changed);
        cpu_ = before; // reported once; the interrupted code goes on as it was
    }
    if (witnessed)
        witness_->after_interrupt(irq);
}

void Machine::raise_timer_request() {
    if (pic_.raise(0) || lost_tick_reported_)
        return;
    lost_tick_reported_ = true;
    const char* why = "not taken in time";
    if ((pic_.isr() & 0x01) != 0)
        why = "IRQ0 still in service";
    else if (!interrupts_enabled())
        why = "interrupts disabled";
    else if ((pic_.imr() & 0x01) != 0)
        why = "IRQ0 masked";
    faults_.report(std::string("timer tick lost: IRQ0 was requested again before its last "
                               "request was taken (") +
                   why + ")");
}

// --- time ----------------------------------------------------------------------------------

void Machine::fire_next_event() {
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
    raise_timer_request();
    for (auto& listener : tick_listeners_)
        listener();
}

void Machine::advance_to(std::uint64_t target) {
    check_code_ended();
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

void Machine::check_hard_limit() {
    if (hard_limit_ != 0 && now_ > hard_limit_) {
        hard_limit_ = 0;
        refresh_quiet_until();
        throw MachineHalt("the run went past its time limit");
    }
}

void Machine::spend_through_events(std::uint64_t target) {
    check_code_ended();
    // Event by event, so that a tick that falls inside a long stretch of work is taken when it
    // comes (interrupts enabled) or merges with the next one (disabled), as on a PC.
    if (target < next_event_time() && !time_gate_) {
        // Most accesses: nothing falls due meanwhile and no host clock to wait for.
        now_ = target;
        check_hard_limit();
        watch_interrupt_flag();
        interrupt_window();
        return;
    }
    while (next_event_time() <= target) {
        advance_to(next_event_time());
        watch_interrupt_flag();
        interrupt_window();
    }
    // A time gate may bring in events on the way: each gets its window.
    do {
        advance_to(target);
        watch_interrupt_flag();
        interrupt_window();
    } while (now_ < target);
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
    refresh_quiet_until();
}

void Machine::report_interrupts_off() {
    interrupts_off_reported_ = true;
    faults_.report("interrupts disabled for longer than a tick");
}

// --- ports ---------------------------------------------------------------------------------

void Machine::add_port_device(std::uint16_t first, std::uint16_t last, PortDevice* device) {
    port_ranges_.emplace_back(first, last);
    port_devices_.push_back(device);
    // A port looked up before may now be the new device's (none was found for it).
    last_device_port_ = NO_PORT;
    last_device_ = nullptr;
    forget_held_answer();
}

PortDevice* Machine::device_of(std::uint16_t port) {
    // The first range that holds the port answers it. The answer for the last port looked
    // up is kept (a loop polls one port, a cell store writes the same two).
    if (port == last_device_port_)
        return last_device_;
    PortDevice* device = nullptr;
    for (std::size_t i = 0; i < port_ranges_.size(); ++i)
        if (port >= port_ranges_[i].first && port <= port_ranges_[i].second) {
            device = port_devices_[i];
            break;
        }
    last_device_port_ = port;
    last_device_ = device;
    return device;
}

std::uint8_t Machine::port_read(std::uint16_t port) {
    if (port == Pic::COMMAND_PORT || port == Pic::DATA_PORT)
        return pic_.read(port);
    if ((port >= Pit::CHANNEL0_PORT && port <= Pit::CONTROL_PORT) || port == Pit::PORT_B)
        return pit_.read(port, moment());
    if (PortDevice* device = device_of(port))
        return device->read_port(port);
    return 0xFF; // nothing on the bus answers
}

std::uint8_t Machine::read_port_and_hold(std::uint16_t port) {
    if (port == held_port_) {
        step_clocked_answers(now_);
        return held_value_;
    }
    // The PIC, the PIT and port B answer from their state (and the PIT's latch and its
    // low/high byte order change with reads).
    if (port == Pic::COMMAND_PORT || port == Pic::DATA_PORT ||
        (port >= Pit::CHANNEL0_PORT && port <= Pit::CONTROL_PORT) || port == Pit::PORT_B)
        return port_read(port);
    PortDevice* device = device_of(port);
    if (device == nullptr)
        return 0xFF; // nothing on the bus answers
    const PortDevice::ClockedAnswers* answers = device->clocked_answers(port);
    if (answers == nullptr)
        return device->read_port(port);
    held_port_ = port;
    held_answers_ = answers;
    follow_clocked_answers(now_);
    return held_value_;
}

void Machine::follow_clocked_answers(std::uint64_t cycles) {
    // Found afresh: step_clocked_answers has seen that the clock is past the next part. The
    // clock has mostly moved on by a few periods since (a wait for the next tick).
    const PortDevice::ClockedAnswers& answers = *held_answers_;
    if (cycles >= held_period_start_ && cycles - held_period_start_ < 8 * answers.period) {
        while (cycles - held_period_start_ >= answers.period)
            held_period_start_ += answers.period;
    } else {
        held_period_start_ = cycles - cycles % answers.period;
    }
    const auto offset = static_cast<std::uint32_t>(cycles - held_period_start_);
    // The first part that ends after `offset`, by halving without a branch to mispredict.
    const std::uint32_t* first = answers.ends;
    std::uint32_t count = answers.count;
    while (count > 1) {
        const std::uint32_t half = count / 2;
        first = first[half] <= offset ? first + half : first;
        count -= half;
    }
    held_part_ = static_cast<std::uint32_t>(first - answers.ends) + (*first <= offset ? 1 : 0);
    held_from_ = held_period_start_ + (held_part_ == 0 ? 0 : answers.ends[held_part_ - 1]);
    held_until_ = held_period_start_ + answers.ends[held_part_];
    held_value_ = answers.values[held_part_];
}

void Machine::port_write(std::uint16_t port, std::uint8_t value) {
    if (port == Pic::COMMAND_PORT || port == Pic::DATA_PORT) {
        if (!pic_.write(port, value))
            faults_.report("end of interrupt (" + hex2(value) +
                           " to port 20) with nothing in service");
        return;
    }
    if ((port >= Pit::CHANNEL0_PORT && port <= Pit::CONTROL_PORT) || port == Pit::PORT_B) {
        if (const char* problem = pit_.write(port, value, moment(), cpu_.cs))
            faults_.report(std::string(problem) + " (" + hex2(value) + " to port " +
                           hex2(static_cast<std::uint8_t>(port)) + ")");
        return;
    }
    if (PortDevice* device = device_of(port)) {
        device->write_port(port, value);
        return;
    }
    if (!standard_pc_port(port))
        faults_.report("write of " + hex2(value) + " to port " + hex4(port) +
                       ", which no device has");
}

// --- pc::Platform --------------------------------------------------------------------------

void Machine::before_read(std::uint32_t linear, std::uint8_t size) {
    last_in_port_ = NO_PORT;
    bool unchanged = linear == last_read_linear_ && size == last_read_size_ &&
                     memory_.write_generation() == last_read_generation_;
    // Straight-line code may read one location a few times in a row (the bits of a flags
    // byte tested one after the other, a delay that starts where another one ended); only a
    // read repeated more often than that is taken for a polling loop. After a skip the count
    // starts again, since the event may have changed what the loop reads.
    unchanged_rereads_ = unchanged ? unchanged_rereads_ + 1 : 0;
    if (!unchanged)
        fruitless_skips_ = 0;
    if (unchanged_rereads_ > STRAIGHT_LINE_REREADS) {
        if (++fruitless_skips_ > HUNG_SKIP_LIMIT)
            halt_hopeless_wait();
        const std::uint64_t generation = memory_.write_generation();
        wait_for_next_event();
        if (memory_.write_generation() != generation)
            fruitless_skips_ = 0; // the event stored something: the loop may see it
        unchanged_rereads_ = 0;
    } else {
        spend(ACCESS_CYCLES);
    }
    last_read_linear_ = linear;
    last_read_size_ = size;
    last_read_generation_ = memory_.write_generation();
}

void Machine::halt_hopeless_wait() {
    if (!interrupts_enabled()) {
        faults_.report("waiting with interrupts disabled for memory that cannot change");
        throw MachineHalt("hung with interrupts disabled");
    }
    std::string blocked;
    for (int irq = 0; irq < 8; ++irq)
        if ((pic_.isr() & (1u << irq)) != 0) {
            blocked = " (IRQ" + std::to_string(irq) + " is still in service)";
            break;
        }
    faults_.report("waiting for memory that cannot change: interrupts are enabled but no "
                   "interrupt can be delivered" +
                   blocked);
    throw MachineHalt("hung waiting for an interrupt that cannot come");
}

void Machine::note_still_access() {
    check_code_ended();
    if (now_ != still_since_) {
        still_since_ = now_;
        still_accesses_ = 0;
    }
    if (++still_accesses_ > STILL_ACCESS_LIMIT) {
        faults_.report("code ran " + std::to_string(STILL_ACCESS_LIMIT) +
                       " accesses without virtual time advancing");
        throw MachineHalt("code ran without virtual time advancing");
    }
}

inline void Machine::before_write(std::uint32_t linear) {
    last_read_linear_ = 0xFFFFFFFFu;
    last_in_port_ = NO_PORT;
    spend(ACCESS_CYCLES);
    if (guard_ != nullptr) {
        // A store the guard has let through from this code segment since its last change is
        // let through again (a banner stores into the same 80 cells over and over).
        const StoreAllowed& allowed = stores_allowed_[(linear >> 1) % STORES_ALLOWED_KEPT];
        if (!(allowed.linear == linear && allowed.cs == cpu_.cs &&
              allowed.generation == guard_->generation()))
            check_store(linear);
    }
    for (auto& range : write_watches_)
        if (linear >= range.first && linear <= range.last)
            range.watch(linear);
}

void Machine::check_store(std::uint32_t linear) {
    if (const char* why = guard_->store_refused(cpu_.cs, linear)) {
        faults_.report("code at " + hex4(cpu_.cs) + " wrote outside its memory at " + hex5(linear) +
                       " (" + why + ")");
        return;
    }
    stores_allowed_[(linear >> 1) % STORES_ALLOWED_KEPT] =
        StoreAllowed{guard_->generation(), linear, cpu_.cs};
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
    note_still_access();
    if (guard_ != nullptr && !(guard_->generation() == near_ok_generation_ &&
                               cpu_.cs == near_ok_cs_ && segment == near_ok_segment_)) {
        if (const char* why = guard_->near_data_refused(cpu_.cs, segment)) {
            faults_.report("code at " + hex4(cpu_.cs) + " used segment " + hex4(segment) +
                           " as its own data (" + why + ")");
        } else {
            near_ok_generation_ = guard_->generation();
            near_ok_cs_ = cpu_.cs;
            near_ok_segment_ = segment;
        }
    }
    return memory_.host_pointer(static_cast<std::uint32_t>(segment) << 4);
}

std::uint64_t Machine::port_next_change(std::uint16_t port) {
    // Only a device whose answer follows the clock can tell; the PIC, the PIT and port B are
    // read as they come (a counted loop of port reads is also how code spends time). A port
    // with clocked answers changes where the part of its pattern ends.
    if (port == held_port_) {
        step_clocked_answers(now_);
        return held_until_;
    }
    if (PortDevice* device = device_of(port))
        return device->next_change(port, now_);
    return now_;
}

void Machine::skip_port_rereads(std::uint16_t port) {
    // Like a memory re-read, a port read again and again with the same answer is a polling
    // loop. Its reads until the answer can change, or until the next event, would all find
    // the same: the clock moves there at once, stopping one access short, so that the next
    // read comes at the very cycle the loop's own would have seen the change.
    const std::uint64_t change = port_next_change(port);
    if (change == PortDevice::ONLY_WHEN_WRITTEN || change <= now_ + ACCESS_CYCLES)
        return;
    skip_to_port_change(change);
}

void Machine::skip_to_port_change(std::uint64_t change) {
    if (change < quiet_until_) {
        // Before the next event, with no gate to wait at and within the hard limit: what
        // advance_to would do.
        now_ = change - ACCESS_CYCLES;
        watch_interrupt_flag();
    } else if (next_event_time() <= change) {
        wait_for_next_event();
    } else {
        advance_to(change - ACCESS_CYCLES);
        watch_interrupt_flag();
    }
    unchanged_port_reads_ = 0;
}

std::uint8_t Machine::in8(std::uint16_t port) {
    // A read made again from the same place, of the same port, with no other access in
    // between, is a loop that has gone round on the answer it had: it polls, and is skipped
    // at once. Straight-line code that reads a port twice reads it from two places; reads
    // from different places are taken for a loop only as often as memory re-reads are.
    const void* site = __builtin_return_address(0);
    const bool same_port = port == last_in_port_;
    const bool polling =
        same_port && (site == last_in_site_ || unchanged_port_reads_ > STRAIGHT_LINE_REREADS);
    last_in_site_ = site;
    // The common case of a loop that polls a port with clocked answers: no skip due, the
    // answer held, nothing due in the cycle the read spends, no interrupt to take and no
    // report to make in it. What follows is spend() and the bookkeeping below, for that case.
    const std::uint64_t at = now_ + ACCESS_CYCLES;
    if (port == held_port_ && at < held_until_ && at < quiet_until_) [[likely]] {
        if (polling)
            return skip_and_read(port);
        if (!no_interrupt_work_by(at)) [[unlikely]]
            return in8_the_long_way(port, false);
        if (interrupts_enabled())
            interrupts_off_tracked_ = false;
        now_ = at;
        last_read_linear_ = 0xFFFFFFFFu;
        const std::uint8_t value = held_value_;
        unchanged_port_reads_ =
            same_port && value == last_in_value_ ? unchanged_port_reads_ + 1 : 0;
        last_in_port_ = port;
        last_in_value_ = value;
        return value;
    }
    return in8_the_long_way(port, polling);
}

std::uint8_t Machine::skip_and_read(std::uint16_t port) {
    // A read of the held port that is due for a skip (in8_the_long_way: skip_port_rereads,
    // spend, the read), for the case in which the skip and the read fall before the next
    // event, no interrupt is to be taken and no report to be made. Nothing is changed before
    // that is known but the held part of the pattern, which is only a cache. The caller has
    // seen that the part held holds the cycle after now: its end is the change.
    const std::uint64_t change = held_until_;
    if (change >= quiet_until_ || now_ < held_from_ || !no_interrupt_work_by(change))
        return in8_the_long_way(port, true);
    // The read at the change finds the next part of the pattern.
    const ClockedPart next = next_clocked_part();
    if (change >= next.until)
        return in8_the_long_way(port, true);
    hold_next_part(next); // it begins at the change, where the held part ends

    now_ = change;
    last_read_linear_ = 0xFFFFFFFFu;
    if (interrupts_enabled())
        interrupts_off_tracked_ = false;
    const std::uint8_t value = held_value_;
    unchanged_port_reads_ = value == last_in_value_ ? 1 : 0;
    last_in_port_ = port;
    last_in_value_ = value;
    return value;
}

std::uint8_t Machine::in8_the_long_way(std::uint16_t port, bool polling) {
    last_read_linear_ = 0xFFFFFFFFu;
    if (polling)
        skip_port_rereads(port);
    spend(ACCESS_CYCLES);
    const std::uint8_t value = read_port_and_hold(port);
    // read_port_and_hold looked the port up on the bus, unless the board's own chips or a
    // held pattern answered it.
    if (last_device_port_ == port && last_device_ == nullptr && !on_the_board(port)) [[unlikely]]
        watch_unanswered_reads(port);
    const bool unchanged = port == last_in_port_ && value == last_in_value_;
    unchanged_port_reads_ = unchanged ? unchanged_port_reads_ + 1 : 0;
    last_in_port_ = port;
    last_in_value_ = value;
    return value;
}

void Machine::watch_unanswered_reads(std::uint16_t port) {
    if (port == DELAY_PORT)
        return; // read to spend time, not for an answer
    if (port != unanswered_port_ || last_in_site_ != unanswered_site_) {
        unanswered_port_ = port;
        unanswered_site_ = last_in_site_;
        unanswered_since_ = now_;
        unanswered_reads_ = 0;
        return;
    }
    ++unanswered_reads_;
    const std::uint64_t elapsed = now_ - unanswered_since_;
    // A loop that does little but read the port: code that reads it once in a while from the
    // same place (before each character it writes) is no such loop.
    if (elapsed <= UNANSWERED_POLL_LIMIT_CYCLES ||
        unanswered_reads_ < elapsed / UNANSWERED_POLL_CYCLES_PER_READ)
        return;
    unanswered_port_ = NO_PORT;
    faults_.report("port " + hex4(port) +
                   " read in a loop for longer than a second, but no device answers it");
    throw MachineHalt("polling a port that no device answers");
}

void Machine::out8(std::uint16_t port, std::uint8_t value) {
    last_read_linear_ = 0xFFFFFFFFu;
    last_in_port_ = NO_PORT;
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

void Machine::push_checked(std::uint16_t value) {
    const pc::FarAddress top{cpu_.ss, cpu_.sp};
    const auto sp = static_cast<std::uint16_t>(cpu_.sp - 2);
    const pc::FarAddress target{cpu_.ss, sp};
    if (cpu_.sp < 2) {
        faults_.report("push wrapped SP around at " + far_text(top));
    } else if (guard_ != nullptr) {
        const std::uint32_t at = target.linear();
        const bool known_good = guard_->generation() == stack_ok_generation_ &&
                                at >= stack_ok_first_ && at + 2 <= stack_ok_end_;
        if (!known_good) {
            if (const char* why = guard_->push_refused(top.linear(), at)) {
                faults_.report("push at " + far_text(target) + " " + why);
            } else {
                stack_ok_generation_ = guard_->generation();
                guard_->stack_window(top.linear(), stack_ok_first_, stack_ok_end_);
            }
        }
    }
    cpu_.sp = sp;
    memory_.write16(target, value);
}

} // namespace machine
