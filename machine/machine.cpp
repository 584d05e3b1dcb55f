#include "machine/machine.h"

#include "machine/hex.h"
#include "machine/register_check.h"

namespace machine {

Machine::Machine() {
    // The timer's request is raised first at every tick, then the listeners hear of it.
    clock_.add_tick_listener([this] { raise_timer_request(); });
    trace_.set_time_source([this] { return std::make_pair(now_ms(), ticks_since_boot()); });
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
    enter_interrupt(vector(number), false, -1);
}

void Machine::call_as_interrupt(pc::FarAddress handler) {
    call_through_frame(handler);
}

void Machine::call_far(pc::FarAddress routine) {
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

void Machine::spend_through_events(std::uint64_t target) {
    check_code_ended();
    // Event by event, so that a tick that falls inside a long stretch of work is taken when it
    // comes (interrupts enabled) or merges with the next one (disabled), as on a PC.
    if (clock_.move_before_next_event(target)) {
        // Most accesses: nothing falls due meanwhile and no host clock to wait for.
        watch_interrupt_flag();
        interrupt_window();
        return;
    }
    while (clock_.next_event_time() <= target) {
        advance_to(clock_.next_event_time());
        watch_interrupt_flag();
        interrupt_window();
    }
    advance_to(target);
    watch_interrupt_flag();
    interrupt_window();
}

void Machine::wait_for_next_event() {
    advance_to(clock_.next_event_time());
    watch_interrupt_flag();
    interrupt_window();
}

void Machine::run_until(std::uint64_t cycles) {
    while (clock_.now() < cycles) {
        std::uint64_t next = clock_.next_event_time();
        advance_to(next < cycles ? next : cycles);
        watch_interrupt_flag();
        interrupt_window();
    }
}

// --- pc::Platform --------------------------------------------------------------------------

void Machine::before_read(std::uint32_t linear, std::uint8_t size) {
    ports_.forget_last_read();
    const std::uint64_t generation = memory_.write_generation();
    if (watchdogs_.read_polls(linear, size, generation)) {
        if (watchdogs_.skip_is_hopeless())
            watchdogs_.hopeless_wait(interrupts_enabled(), pic_.isr());
        wait_for_next_event();
        watchdogs_.skipped(memory_.write_generation() != generation);
    } else {
        spend(ACCESS_CYCLES);
    }
    watchdogs_.note_read(linear, size, memory_.write_generation());
}

inline void Machine::before_write(std::uint32_t linear) {
    watchdogs_.forget_read();
    ports_.forget_last_read();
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
