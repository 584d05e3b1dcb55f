// The console functions 01h..0Ch, console output to the trace, the keyboard wait that issues
// INT 28h, and Ctrl-C / Ctrl-Break through INT 23h.
#include "dos/dos.h"

#include "dos/layout.h"
#include "machine/register_check.h"
#include "machine/vectors.h"
#include "wire/cp437.h"

namespace dos {

namespace {

constexpr std::uint8_t CTRL_C = 0x03;
constexpr std::uint8_t BELL = 0x07;
constexpr std::uint8_t BACKSPACE = 0x08;
constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
constexpr std::uint8_t STRING_END = '$';
constexpr std::uint8_t DIRECT_INPUT = 0xFF;

// How far 09h looks for its "$": the rest of the segment.
constexpr std::uint32_t MAX_STRING_BYTES = 0xFFFF;
// The longest line a handle read from the console takes, as DOS's own line buffer.
constexpr std::size_t STANDARD_INPUT_LINE_CHARS = 127;

// The console's control codes stay themselves in the trace; everything else is the glyph
// the screen would show.
bool console_control(std::uint8_t byte) {
    return byte == BELL || byte == BACKSPACE || byte == TAB || byte == LINE_FEED ||
           byte == CARRIAGE_RETURN;
}

} // namespace

// --- the keyboard through the BIOS -----------------------------------------------------------

std::optional<std::uint16_t> Dos::bios_key_waiting() {
    pc::Registers& r = machine_.registers();
    const pc::Registers saved = r;
    r.ax = 0x0100; // key status
    machine_.interrupt(machine::vectors::KEYBOARD);
    std::optional<std::uint16_t> key;
    if ((r.flags & pc::FLAG_ZERO) == 0)
        key = r.ax;
    r = saved;
    return key;
}

std::uint16_t Dos::bios_read_key() {
    pc::Registers& r = machine_.registers();
    const pc::Registers saved = r;
    r.ax = 0x0000; // read a key
    machine_.interrupt(machine::vectors::KEYBOARD);
    const std::uint16_t key = r.ax;
    r = saved;
    return key;
}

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

std::optional<Dos::ConsoleByte> Dos::console_byte_if_any() {
    if (pending_scan_code_) {
        const std::uint8_t scan = *pending_scan_code_;
        pending_scan_code_.reset();
        return ConsoleByte{scan, true};
    }
    if (!bios_key_waiting())
        return std::nullopt;
    const std::uint16_t key = bios_read_key();
    const auto ascii = static_cast<std::uint8_t>(key);
    if (ascii != 0)
        return ConsoleByte{ascii, false};
    // A key with no ASCII code: 0 now, its scan code at the next read.
    pending_scan_code_ = static_cast<std::uint8_t>(key >> 8);
    return ConsoleByte{0, true};
}

Dos::ConsoleByte Dos::wait_for_console_byte(bool check_break) {
    for (;;) {
        if (check_break && break_pending_) {
            if (handle_break())
                return ConsoleByte{CTRL_C, false}; // the program is ended: the wait is over
            continue;
        }
        // Once after every event while waiting: a resident program may use DOS from here.
        // The second half of a key already read is handed out at once. An INT 24h handler
        // waiting for its answer gets no idle calls: DOS is not free then.
        if (!pending_scan_code_ && !active_calls_.empty() &&
            machine_.memory().read8(layout::CRITICAL_ERROR_BYTE) == 0)
            issue_idle();
        if (auto byte = console_byte_if_any()) {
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

// --- output ------------------------------------------------------------------------------

void Dos::write_console(std::string_view bytes) {
    if (bytes.empty())
        return;
    console_output_.append(bytes);
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (console_control(byte))
            text.push_back(c);
        else
            wire::append_cp437_utf8(text, byte);
    }
    machine_.trace().emit("console", {{"text", text}});
}

// --- Ctrl-C and Ctrl-Break ---------------------------------------------------------------

void Dos::look_for_break() {
    if (break_pending_) {
        handle_break();
        return;
    }
    // DOS looks ahead in the keyboard buffer and takes a Ctrl-C out of it; any other key is
    // left for whoever reads it.
    auto key = bios_key_waiting();
    if (key && static_cast<std::uint8_t>(*key) == CTRL_C) {
        bios_read_key();
        handle_break();
    }
}

bool Dos::handle_break() {
    break_pending_ = false;
    write_console("^C\r\n");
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
    const std::string program = program_name(current_psp_);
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
        write_console(std::string(1, static_cast<char>(byte.value)));
    call.out.set_al(byte.value);
}

void Dos::display_character(DosCall& call) {
    const auto byte = static_cast<char>(call.in.dx & 0xFF);
    write_console(std::string_view(&byte, 1));
    call.out.set_al(static_cast<std::uint8_t>(byte));
}

void Dos::direct_console_io(DosCall& call) {
    const auto dl = static_cast<std::uint8_t>(call.in.dx);
    if (dl != DIRECT_INPUT) {
        display_character(call);
        return;
    }
    // Input without waiting: ZF set when no key is there.
    auto byte = console_byte_if_any();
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
    write_console(text);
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
            write_console("\r");
            return line;
        }
        if (byte.value == BACKSPACE) {
            if (!line.empty()) {
                line.pop_back();
                write_console("\b \b");
            }
            continue;
        }
        if (line.size() >= max_chars) {
            write_console("\a"); // the line is full: only Enter is taken now
            continue;
        }
        line.push_back(static_cast<char>(byte.value));
        write_console(std::string(1, static_cast<char>(byte.value)));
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
    if (standard_input_.empty()) {
        standard_input_ = read_line(STANDARD_INPUT_LINE_CHARS);
        write_console("\n");
        standard_input_ += "\r\n";
    }
    const std::size_t taken = count < standard_input_.size() ? count : standard_input_.size();
    machine_.memory().write_block(to.linear(), standard_input_.data(),
                                  static_cast<std::uint32_t>(taken));
    standard_input_.erase(0, taken);
    return static_cast<std::uint16_t>(taken);
}

void Dos::input_status(DosCall& call) {
    const bool waiting = pending_scan_code_.has_value() || bios_key_waiting().has_value();
    call.out.set_al(waiting ? 0xFF : 0x00);
}

void Dos::flush_and_read(DosCall& call) {
    pending_scan_code_.reset();
    while (bios_key_waiting())
        bios_read_key();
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
