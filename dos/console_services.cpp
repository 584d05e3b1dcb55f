// The console functions 01h..0Ch on DOS's Console, the keyboard wait that issues INT 28h, and
// Ctrl-C / Ctrl-Break through INT 23h.
#include "dos/dos.h"

#include "dos/layout.h"
#include "machine/register_check.h"
#include "machine/vectors.h"

namespace dos {

namespace {

constexpr std::uint8_t CTRL_C = 0x03;
constexpr std::uint8_t BACKSPACE = 0x08;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
constexpr std::uint8_t STRING_END = '$';
constexpr std::uint8_t DIRECT_INPUT = 0xFF;

// How far 09h looks for its "$": the rest of the segment.
constexpr std::uint32_t MAX_STRING_BYTES = 0xFFFF;
// The longest line a handle read from the console takes, as DOS's own line buffer.
constexpr std::size_t STANDARD_INPUT_LINE_CHARS = 127;

} // namespace

// --- waiting for a key -----------------------------------------------------------------

void Dos::issue_idle() {
    pc::Registers& r = machine_.registers();
    const pc::Registers saved = r;
    // By index: a call made from the handler adds to the list.
    const std::size_t waiting_call = active_calls_.size() - 1;
    active_calls_[waiting_call].issuing_idle = true;
    machine_.interrupt(machine::vectors::IDLE);
    active_calls_[waiting_call].issuing_idle = false;
    // DOS goes on with its wait on what it had in its registers, so a handler that changed
    // one breaks DOS.
    check_handler_kept("INT 28h", saved, machine::ALL_REGISTERS);
    r = saved;
}

ConsoleByte Dos::wait_for_console_byte(bool check_break) {
    for (;;) {
        if (check_break && console_.break_pending()) {
            if (handle_break())
                return ConsoleByte{CTRL_C, false}; // the program is ended: the wait is over
            continue;
        }
        // Once after every event while waiting: a resident program may use DOS from here.
        // The second half of a key already read is handed out at once. An INT 24h handler
        // waiting for its answer gets no idle calls: DOS is not free then.
        if (!console_.scan_code_pending() && !active_calls_.empty() &&
            machine_.memory().read8(layout::CRITICAL_ERROR_BYTE) == 0)
            issue_idle();
        if (auto byte = console_.byte_if_any()) {
            if (check_break && !byte->extended_key && byte->value == CTRL_C) {
                if (handle_break())
                    return *byte;
                continue;
            }
            return *byte;
        }
        machine_.wait_for_next_event();
    }
}

// --- Ctrl-C and Ctrl-Break ---------------------------------------------------------------

void Dos::look_for_break() {
    if (console_.break_pending() || console_.take_ctrl_c_ahead())
        handle_break();
}

bool Dos::handle_break() {
    console_.clear_break();
    console_.write("^C\r\n");
    machine::Memory& memory = machine_.memory();
    // The handler may call DOS (and end the program through it), so DOS is not busy while
    // INT 23h runs.
    const std::uint8_t indos = memory.read8(layout::INDOS_BYTE);
    memory.write8(layout::INDOS_BYTE, 0);
    pc::Registers& r = machine_.registers();
    const pc::Registers saved = r;
    // A handler that returns with IRET (or RETF 2) leaves SP where it was: the call goes on.
    // One that returns with a plain RETF leaves the flags word on the stack, which DOS takes
    // off; the carry set then asks DOS to end the program.
    r.flags = static_cast<std::uint16_t>(r.flags & ~pc::FLAG_CARRY);
    machine_.interrupt(machine::vectors::BREAK);
    const bool far_return = r.ss == saved.ss && r.sp == static_cast<std::uint16_t>(saved.sp - 2);
    bool end_program = false;
    if (far_return) {
        end_program = r.carry();
        r.sp = saved.sp;
    }
    if (!end_program)
        check_handler_kept("INT 23h", saved, machine::ALL_REGISTERS & ~machine::REG_FLAGS);
    r = saved;
    memory.write8(layout::INDOS_BYTE, indos);
    if (!end_program)
        return false;
    const std::string program = program_name(current_psp());
    const bool ended = end_current_program(EndCause::ctrl_break);
    machine_.trace().emit("break", {{"program", program}, {"ended", ended}});
    return ended;
}

pc::Return Dos::default_break_handler() {
    // The shell's handler ends the program: RETF with the carry set.
    pc::Registers& r = machine_.registers();
    r.flags = static_cast<std::uint16_t>(r.flags | pc::FLAG_CARRY);
    return pc::Return::far_return;
}

// --- the functions -------------------------------------------------------------------------

void Dos::read_with_echo(DosCall& call) {
    const ConsoleByte byte = wait_for_console_byte(true);
    if (!byte.extended_key)
        console_.write(std::string(1, static_cast<char>(byte.value)));
    call.out.set_al(byte.value);
}

void Dos::display_character(DosCall& call) {
    const auto byte = static_cast<char>(call.in.dx & 0xFF);
    console_.write(std::string_view(&byte, 1));
    call.out.set_al(static_cast<std::uint8_t>(byte));
}

void Dos::direct_console_io(DosCall& call) {
    const auto dl = static_cast<std::uint8_t>(call.in.dx);
    if (dl != DIRECT_INPUT) {
        display_character(call);
        return;
    }
    // Input without waiting: ZF set when no key is there.
    auto byte = console_.byte_if_any();
    call.out.set_al(byte ? byte->value : 0);
    call.set_zero_flag(!byte);
}

void Dos::raw_input(DosCall& call) {
    call.out.set_al(wait_for_console_byte(false).value);
}

void Dos::input_without_echo(DosCall& call) {
    call.out.set_al(wait_for_console_byte(true).value);
}

void Dos::display_string(DosCall& call) {
    machine::Memory& memory = machine_.memory();
    const pc::FarAddress start{call.in.ds, call.in.dx};
    std::string text;
    for (std::uint32_t i = 0; i < MAX_STRING_BYTES; ++i) {
        const std::uint8_t byte = memory.read8(start.plus(static_cast<std::uint16_t>(i)));
        if (byte == STRING_END)
            break;
        text.push_back(static_cast<char>(byte));
    }
    console_.write(text);
    call.out.set_al(STRING_END);
}

std::string Dos::read_line(std::size_t max_chars) {
    std::string line;
    for (;;) {
        const ConsoleByte byte = wait_for_console_byte(true);
        if (current_call_ended())
            return line;
        if (byte.extended_key) // editing keys are not served; they are dropped
            continue;
        if (byte.value == CARRIAGE_RETURN) {
            console_.write("\r");
            return line;
        }
        if (byte.value == BACKSPACE) {
            if (!line.empty()) {
                line.pop_back();
                console_.write("\b \b");
            }
            continue;
        }
        if (line.size() >= max_chars) {
            console_.write("\a"); // the line is full: only Enter is taken now
            continue;
        }
        line.push_back(static_cast<char>(byte.value));
        console_.write(std::string(1, static_cast<char>(byte.value)));
    }
}

void Dos::buffered_input(DosCall& call) {
    machine::Memory& memory = machine_.memory();
    const pc::FarAddress buffer{call.in.ds, call.in.dx};
    const std::uint8_t room = memory.read8(buffer); // characters, the CR included
    // A buffer without room even for the CR takes nothing, and DOS returns at once.
    if (room == 0)
        return;
    const std::string line = read_line(room - 1u);
    check_caller_buffer(call, buffer, 2u + static_cast<std::uint32_t>(line.size()) + 1u);
    for (std::size_t i = 0; i < line.size(); ++i)
        memory.write8(buffer.plus(static_cast<std::uint16_t>(2 + i)),
                      static_cast<std::uint8_t>(line[i]));
    memory.write8(buffer.plus(static_cast<std::uint16_t>(2 + line.size())), CARRIAGE_RETURN);
    memory.write8(buffer.plus(1), static_cast<std::uint8_t>(line.size()));
}

std::uint16_t Dos::read_standard_input(pc::FarAddress to, std::uint16_t count) {
    if (console_.standard_input_empty()) {
        const std::string line = read_line(STANDARD_INPUT_LINE_CHARS);
        console_.write("\n");
        console_.hold_standard_input(line);
    }
    return console_.hand_out_standard_input(to, count);
}

void Dos::input_status(DosCall& call) {
    call.out.set_al(console_.input_waiting() ? 0xFF : 0x00);
}

void Dos::flush_and_read(DosCall& call) {
    console_.flush_input();
    switch (call.in.al()) {
    case 0x01:
        read_with_echo(call);
        break;
    case 0x06:
        direct_console_io(call);
        break;
    case 0x07:
        raw_input(call);
        break;
    case 0x08:
        input_without_echo(call);
        break;
    case 0x0A:
        buffered_input(call);
        break;
    default: // only the flush
        break;
    }
}

} // namespace dos
