#include "machine/machine.h"

#include <algorithm>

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
    // A time gate may bring in events on the way: each gets its window.
    do {
        advance_to(target);
        watch_interrupt_flag();
        interrupt_window();
    } while (clock_.now() < target);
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

} // namespace machine
