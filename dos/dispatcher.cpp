// The INT 21h entry: InDOS, interrupts enabled while DOS works, the cost of a call, Ctrl-C
// checks, the detectors for a DOS entered when it may not be, and the table of functions.
#include "dos/dos.h"

#include "dos/layout.h"
#include "machine/hex.h"
#include "machine/register_check.h"

namespace dos {

namespace {

constexpr std::uint8_t LAST_CONSOLE_FUNCTION = 0x0C;
// Below this the functions are the CP/M-era ones that never reported errors in the carry.
constexpr std::uint8_t FIRST_CARRY_FUNCTION = 0x2F;
// A foreground held busy stands for a long read from a slow drive.
constexpr std::uint8_t HELD_BUSY_FUNCTION = 0x3F;

// DOS 3.x serves these before it touches InDOS or changes to its own stack, which is why a
// resident program may call them at any moment to switch PSPs: they leave InDOS alone, keep
// the caller's interrupt flag and are never a re-entry.
bool is_quick(std::uint8_t function) {
    return function == 0x33 || function == 0x50 || function == 0x51 || function == 0x62;
}

bool is_file_call(std::uint8_t function) {
    return function >= 0x3D && function <= 0x42;
}

// The console functions that look for Ctrl-C whatever BREAK says (06h and 07h are raw).
bool console_checks_break(std::uint8_t function) {
    return function >= 0x01 && function <= LAST_CONSOLE_FUNCTION && function != 0x06 &&
           function != 0x07;
}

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
    call.caller_psp = current_psp_;
    call.tracing = trace_calls_;

    if (disk_call_probe_ && disk_call_probe_())
        machine_.faults().report("DOS called from inside a disk BIOS call (function " +
                                 machine::hex2(call.function) + "h)");

    machine::Memory& memory = machine_.memory();
    if (is_quick(call.function)) {
        machine_.spend(costs_.call_cycles);
        dispatch(call);
    } else {
        enter_dos(call.function);
        machine_.enable_interrupts(); // DOS works with interrupts enabled
        machine_.spend(is_file_call(call.function) ? costs_.file_call_cycles : costs_.call_cycles);
        // Inside a critical error DOS does not look for Ctrl-C: the handler must answer.
        const bool in_critical_error = memory.read8(layout::CRITICAL_ERROR_BYTE) != 0;
        if (!in_critical_error && (console_checks_break(call.function) ||
                                   (break_checking_ && call.function > LAST_CONSOLE_FUNCTION)))
            look_for_break();
        if (!current_call_ended())
            dispatch(call);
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

void Dos::check_reentry(std::uint8_t function) {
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
        allowed = (function >= 0x01 && function <= LAST_CONSOLE_FUNCTION) || function == 0x30 ||
                  function == 0x59;
        where = " inside a critical error";
    } else if (indos == 0) {
        return;
    } else if (!active_calls_.empty() && active_calls_.back().issuing_idle) {
        allowed = function > LAST_CONSOLE_FUNCTION;
        where = " from the idle interrupt";
    }
    if (!allowed)
        machine_.faults().report("DOS entered while busy (InDOS " + std::to_string(indos) +
                                 "): function " + machine::hex2(function) + "h" + where + " by " +
                                 program_name(current_psp_));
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

void Dos::enter_dos(std::uint8_t function) {
    check_reentry(function);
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
    enter_dos(HELD_BUSY_FUNCTION);
    const bool interrupts_were_enabled = machine_.interrupts_enabled();
    machine_.enable_interrupts();
    spend_in_call(cycles);
    if (!interrupts_were_enabled)
        machine_.disable_interrupts();
    leave_dos();
}

void Dos::dispatch(DosCall& call) {
    switch (call.function) {
    case 0x00: // terminate the program (CP/M style)
        terminate(call.function, 0, false, 0);
        break;
    case 0x01: // read the keyboard with echo
        read_with_echo(call);
        break;
    case 0x02: // display a character
        display_character(call);
        break;
    case 0x06: // direct console input and output
        direct_console_io(call);
        break;
    case 0x07: // raw keyboard input, no echo, no Ctrl-C
        raw_input(call);
        break;
    case 0x08: // keyboard input without echo
        input_without_echo(call);
        break;
    case 0x09: // display a string ended by "$"
        display_string(call);
        break;
    case 0x0A: // buffered keyboard input
        buffered_input(call);
        break;
    case 0x0B: // keyboard status
        input_status(call);
        break;
    case 0x0C: // flush the keyboard buffer, then read
        flush_and_read(call);
        break;
    case 0x0E: // select the current drive
        select_drive(call);
        break;
    case 0x19: // get the current drive
        current_drive(call);
        break;
    case 0x1A: // set the disk transfer address
        set_dta(call);
        break;
    case 0x25: // set an interrupt vector
        set_vector(call);
        break;
    case 0x2A: // get the date
        get_date(call);
        break;
    case 0x2C: // get the time
        get_time(call);
        break;
    case 0x2F: // get the disk transfer address
        get_dta(call);
        break;
    case 0x30: // get the DOS version
        get_version(call);
        break;
    case 0x31: // terminate and stay resident
        keep_resident(call);
        break;
    case 0x33: // get or set the BREAK setting
        break_flag(call);
        break;
    case 0x34: // address of the InDOS byte
        indos_address(call);
        break;
    case 0x35: // get an interrupt vector
        get_vector(call);
        break;
    case 0x3D: // open a file
        open_file(call);
        break;
    case 0x3E: // close a handle
        close_file(call);
        break;
    case 0x3F: // read from a handle
        read_file(call);
        break;
    case 0x40: // write to a handle
        write_file(call);
        break;
    case 0x42: // move a handle's file pointer
        seek_file(call);
        break;
    case 0x48: // allocate memory
        allocate_memory(call);
        break;
    case 0x49: // free memory
        free_memory(call);
        break;
    case 0x4A: // resize a memory block
        resize_memory(call);
        break;
    case 0x4C: // terminate with an exit code
        terminate(call.function, call.in.al(), false, 0);
        break;
    case 0x4D: // get the exit code of the last program
        return_code(call);
        break;
    case 0x50: // set the current PSP
        set_psp(call);
        break;
    case 0x51: // get the current PSP
    case 0x62: // get the current PSP (the documented name from DOS 3.0 on)
        get_psp(call);
        break;
    case 0x52: // the list of lists
        list_of_lists(call);
        break;
    case 0x59: // get the extended error
        extended_error(call);
        break;
    default:
        // A function DOS does not have: the old CP/M-range functions answer AL = 0 with the
        // carry clear, as DOS 3.x does; the handle-era ones fail with error 1.
        if (call.function < FIRST_CARRY_FUNCTION) {
            call.out.set_al(0);
            last_error_ = extended_error_for(error::INVALID_FUNCTION);
        } else {
            fail(call, error::INVALID_FUNCTION);
        }
        break;
    }
}

} // namespace dos
