// The INT 21h entry: InDOS, interrupts enabled while DOS works, the cost of a call, Ctrl-C
// checks and the detectors for a DOS entered when it may not be, each as the function's row
// in the service table says.
#include "dos/dos.h"

#include "dos/layout.h"
#include "machine/hex.h"
#include "machine/register_check.h"

namespace dos {

namespace {

// A foreground held busy stands for a long read from a slow drive.
constexpr std::uint8_t HELD_BUSY_FUNCTION = 0x3F;

} // namespace

pc::Return Dos::int21_entry() {
    pc::Registers& r = machine_.registers();
    DosCall call;
    call.function = r.ah();
    call.in = r;
    call.out = r;
    // The INT's frame: IP, CS, FLAGS of the caller.
    call.caller_cs =
        machine_.memory().read16(pc::FarAddress{r.ss, static_cast<std::uint16_t>(r.sp + 2)});
    call.caller_flags =
        machine_.memory().read16(pc::FarAddress{r.ss, static_cast<std::uint16_t>(r.sp + 4)});
    call.caller_psp = current_psp();
    call.tracing = trace_calls_;

    if (disk_call_probe_ && disk_call_probe_())
        machine_.faults().report("DOS called from inside a disk BIOS call (function " +
                                 machine::hex2(call.function) + "h)");

    machine::Memory& memory = machine_.memory();
    const Service& service = Dos::service(call.function);
    if (service.is(ServiceKind::quick)) {
        machine_.spend(costs_.call_cycles);
        (this->*service.handler)(call);
    } else {
        enter_dos(service, call.function);
        machine_.enable_interrupts(); // DOS works with interrupts enabled
        machine_.spend(service.is(ServiceKind::file_call) ? costs_.file_call_cycles
                                                          : costs_.call_cycles);
        // Inside a critical error DOS does not look for Ctrl-C: the handler must answer.
        const bool in_critical_error = memory.read8(layout::CRITICAL_ERROR_BYTE) != 0;
        if (!in_critical_error &&
            (service.is(ServiceKind::looks_for_break) ||
             (console_.break_checking() && !service.is(ServiceKind::console_stack))))
            look_for_break();
        if (!current_call_ended())
            (this->*service.handler)(call);
        leave_dos();
    }

    // Back to the caller with its own flags, CF telling success or failure.
    call.out.cs = r.cs;
    call.out.flags = static_cast<std::uint16_t>(call.failed ? call.caller_flags | pc::FLAG_CARRY
                                                            : call.caller_flags & ~pc::FLAG_CARRY);
    r = call.out;
    if (call.tracing)
        trace_call(call);
    return pc::Return::keep_flags;
}

void Dos::check_reentry(const Service& service, std::uint8_t function) {
    machine::Memory& memory = machine_.memory();
    const std::uint8_t indos = memory.read8(layout::INDOS_BYTE);
    // While DOS runs an INT 24h handler it has let InDOS down and set the critical-error
    // byte: the handler may call the console functions, 30h and 59h, and nothing else may
    // call DOS at all, since the call that met the error is still in the middle of its work.
    // While DOS waits for a key it issues INT 28h with InDOS at 1: a handler may then call
    // the functions above 0Ch, which run on another stack than the console functions.
    // Anything else while DOS is busy would overwrite the stack of the call in progress.
    bool allowed = false;
    std::string where;
    if (memory.read8(layout::CRITICAL_ERROR_BYTE) != 0) {
        allowed = service.is(ServiceKind::in_critical_error);
        where = " inside a critical error";
    } else if (indos == 0) {
        return;
    } else if (!active_calls_.empty() && active_calls_.back().issuing_idle) {
        allowed = !service.is(ServiceKind::console_stack);
        where = " from the idle interrupt";
    }
    if (!allowed)
        machine_.faults().report("DOS entered while busy (InDOS " + std::to_string(indos) +
                                 "): function " + machine::hex2(function) + "h" + where + " by " +
                                 program_name(current_psp()));
}

void Dos::fail(DosCall& call, std::uint16_t error_code) {
    call.failed = true;
    call.out.ax = error_code;
    last_error_ = extended_error_for(error_code);
}

void Dos::trace_call(const DosCall& call) {
    machine::Trace::Json event = call.detail;
    event["fn"] = machine::hex2(call.function);
    event["program"] = program_name(call.caller_psp);
    event["carry"] = call.failed;
    event["ax"] = call.out.ax;
    if (call.failed)
        event["error"] = call.out.ax;
    machine_.trace().emit("dos", std::move(event));
}

void Dos::check_caller_buffer(const DosCall& call, pc::FarAddress to, std::uint32_t count) {
    const std::uint32_t first = to.linear();
    if (const char* why = guard_.range_refused(call.caller_cs, first, first + count))
        machine_.faults().report("DOS wrote " + std::to_string(count) + " bytes for " +
                                 program_name(call.caller_psp) + " (function " +
                                 machine::hex2(call.function) + "h) at " + machine::far_text(to) +
                                 ", " + why);
}

void Dos::check_handler_kept(const char* handler, const pc::Registers& before, std::uint16_t kept) {
    if (machine::same_registers(before, machine_.registers(), kept, machine::ALL_FLAG_BITS))
        return;
    machine_.faults().report(std::string(handler) + " handler returned to DOS with " +
                             machine::changed_registers(before, machine_.registers(), kept));
}

void Dos::spend_in_call(std::uint64_t cycles) {
    // Each event and interrupt in turn, so that no timer tick is lost during a long wait.
    machine_.run_for(cycles);
}

void Dos::enter_dos(const Service& service, std::uint8_t function) {
    check_reentry(service, function);
    machine::Memory& memory = machine_.memory();
    memory.write8(layout::INDOS_BYTE,
                  static_cast<std::uint8_t>(memory.read8(layout::INDOS_BYTE) + 1));
    active_calls_.push_back(ActiveCall{function});
}

void Dos::leave_dos() {
    active_calls_.pop_back();
    machine::Memory& memory = machine_.memory();
    const std::uint8_t indos = memory.read8(layout::INDOS_BYTE);
    memory.write8(layout::INDOS_BYTE, static_cast<std::uint8_t>(indos > 0 ? indos - 1 : 0));
}

void Dos::hold_busy(std::uint64_t cycles) {
    enter_dos(service(HELD_BUSY_FUNCTION), HELD_BUSY_FUNCTION);
    const bool interrupts_were_enabled = machine_.interrupts_enabled();
    machine_.enable_interrupts();
    spend_in_call(cycles);
    if (!interrupts_were_enabled)
        machine_.disable_interrupts();
    leave_dos();
}

} // namespace dos
