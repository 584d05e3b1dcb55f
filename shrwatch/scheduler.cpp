#include "shrwatch/scheduler.h"

#include "resident/dos_calls.h"
#include "shrwatch/poll.h"
#include "shrwatch/state.h"

namespace shrwatch {

namespace {

constexpr std::uint16_t PIC_COMMAND_PORT = 0x20;
constexpr std::uint8_t OCW3_READ_IN_SERVICE = 0x0B;
constexpr std::uint8_t CRITICAL_ANSWER_FAIL = 3;

pc::FarAddress own(pc::Platform& p, std::uint16_t offset) {
    return pc::FarAddress{p.registers().cs, offset};
}

pc::FarAddress critical_error_flag(const SchedulerState& s) {
    return pc::FarAddress{s.indos_flag.segment,
                          static_cast<std::uint16_t>(s.indos_flag.offset - 1)};
}

std::int16_t counted_tick(std::int16_t count) {
    // 16-bit increment: past 32767 the count turns negative, as the PC's would.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(count) + 1u);
}

void run_worker(pc::Platform& p, SchedulerState& s) {
    pc::Registers& r = p.registers();
    s.worker_busy = 1;

    // On the interrupted program's stack: make our PSP current.
    p.push(r.ax);
    p.push(r.bx);
    s.interrupted_psp = resident::dos_get_psp(p);
    resident::dos_set_psp(p, s.own_psp);
    r.bx = p.pop();
    r.ax = p.pop();

    s.interrupted_stack = pc::FarAddress{r.ss, r.sp};
    r.ss = s.own_stack.segment;
    r.sp = s.own_stack.offset;
    const std::uint16_t saved[] = {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es};
    for (std::uint16_t value : saved)
        p.push(value);

    s.saved_break_handler = resident::dos_get_vector(p, BREAK_VECTOR);
    s.saved_critical_handler = resident::dos_get_vector(p, CRITICAL_VECTOR);
    resident::dos_set_vector(p, BREAK_VECTOR, own(p, IGNORE_BREAK_OFFSET));
    resident::dos_set_vector(p, CRITICAL_VECTOR, own(p, FAIL_CRITICAL_OFFSET));
    s.interrupted_dta = resident::dos_get_dta(p);
    resident::dos_set_dta(p, s.own_dta);
    r.ds = s.own_data_segment;
    r.es = s.own_extra_segment;

    p.enable_interrupts();
    poll_mailbox(p, shr_data(p, s.own_data_segment));
    p.disable_interrupts();

    resident::dos_set_dta(p, s.interrupted_dta);
    resident::dos_set_vector(p, BREAK_VECTOR, s.saved_break_handler);
    resident::dos_set_vector(p, CRITICAL_VECTOR, s.saved_critical_handler);
    r.es = p.pop();
    r.ds = p.pop();
    r.di = p.pop();
    r.si = p.pop();
    r.bp = p.pop();
    r.dx = p.pop();
    r.cx = p.pop();
    r.bx = p.pop();
    r.ax = p.pop();
    r.ss = s.interrupted_stack.segment;
    r.sp = s.interrupted_stack.offset;

    p.push(r.ax);
    p.push(r.bx);
    resident::dos_set_psp(p, s.interrupted_psp);
    r.bx = p.pop();
    r.ax = p.pop();
    s.worker_busy = 0;
}

// One vector given back if it is still ours.
bool give_back(pc::Platform& p, std::uint8_t number, std::uint16_t handler_offset,
               pc::FarAddress previous) {
    if (!(resident::dos_get_vector(p, number) == own(p, handler_offset)))
        return false;
    resident::dos_set_vector(p, number, previous);
    return true;
}

} // namespace

pc::Return timer_handler(pc::Platform& p) {
    SchedulerState& s = scheduler_state(p);
    // The chain, ending in the BIOS, advances the tick count and sends the end of interrupt.
    p.call_as_interrupt(s.previous_timer_handler);
    p.disable_interrupts();
    if (s.worker_busy != 0)
        return pc::Return::normal; // ticks during a run are not counted
    s.tick_count = counted_tick(s.tick_count);
    if (s.in_disk != 0 || s.tick_count < POLL_PERIOD_TICKS)
        return pc::Return::normal;
    if (p.peek8(s.indos_flag) != 0)
        return pc::Return::normal;
    // While DOS runs a critical-error handler it lets InDOS down to 0, yet the call that met
    // the error is still in the middle of its work; DOS 3.0 and later, which start-up insists
    // on, keep the critical-error byte right before InDOS.
    if (p.peek8(critical_error_flag(s)) != 0)
        return pc::Return::normal;
    // Another hardware interrupt still in service: DOS may be fine, but its handler is not.
    p.out8(PIC_COMMAND_PORT, OCW3_READ_IN_SERVICE);
    p.in8(0x80); // I/O delay before the read
    if (p.in8(PIC_COMMAND_PORT) != 0)
        return pc::Return::normal;
    run_worker(p, s);
    s.tick_count = 0;
    return pc::Return::normal;
}

pc::Return idle_handler(pc::Platform& p) {
    SchedulerState& s = scheduler_state(p);
    p.call_as_interrupt(s.previous_idle_handler);
    p.disable_interrupts();
    // DOS calls INT 28h with InDOS set while it waits for a key: the rest of DOS is free.
    if (s.worker_busy != 0 || s.in_disk != 0 || s.tick_count < POLL_PERIOD_TICKS)
        return pc::Return::normal;
    run_worker(p, s);
    s.tick_count = 0;
    return pc::Return::normal;
}

pc::Return disk_handler(pc::Platform& p) {
    SchedulerState& s = scheduler_state(p);
    s.in_disk = 1;
    p.call_as_interrupt(s.previous_disk_handler);
    s.in_disk = 0;
    // RETF 2: the BIOS's flags, its carry above all, reach the caller.
    return pc::Return::keep_flags;
}

pc::Return fail_critical(pc::Platform& p) {
    p.registers().set_al(CRITICAL_ANSWER_FAIL);
    return pc::Return::normal;
}

std::uint16_t unhook_vectors(pc::Platform& p) {
    SchedulerState& s = scheduler_state(p);
    if (!give_back(p, TIMER_VECTOR, TIMER_HANDLER_OFFSET, s.previous_timer_handler))
        return 1;
    if (!give_back(p, DISK_VECTOR, DISK_HANDLER_OFFSET, s.previous_disk_handler))
        return 1;
    if (!give_back(p, IDLE_VECTOR, IDLE_HANDLER_OFFSET, s.previous_idle_handler))
        return 1;
    return 0;
}

pc::Return shr_unload(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const std::uint16_t saved[] = {r.di, r.si, r.ds, r.es, r.bx, r.cx, r.dx};
    for (std::uint16_t value : saved)
        p.push(value);
    p.disable_interrupts();
    std::uint16_t result = unhook_vectors(p);
    p.enable_interrupts();
    r.dx = p.pop();
    r.cx = p.pop();
    r.bx = p.pop();
    r.es = p.pop();
    r.ds = p.pop();
    r.si = p.pop();
    r.di = p.pop();
    r.ax = result;
    return pc::Return::far_return;
}

} // namespace shrwatch
