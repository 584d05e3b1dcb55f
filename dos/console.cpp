#include "dos/console.h"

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

// The console's control codes stay themselves in the trace; everything else is the glyph
// the screen would show.
bool console_control(std::uint8_t byte) {
    return byte == BELL || byte == BACKSPACE || byte == TAB || byte == LINE_FEED ||
           byte == CARRIAGE_RETURN;
}

} // namespace

Console::Console(machine::Machine& machine, bool break_checking)
    : machine_(machine), break_checking_(break_checking) {}

void Console::write(std::string_view bytes) {
    if (bytes.empty())
        return;
    output_.append(bytes);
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

// --- the keyboard through the BIOS -----------------------------------------------------------

std::optional<std::uint16_t> Console::bios_key_waiting() {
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

std::uint16_t Console::bios_read_key() {
    pc::Registers& r = machine_.registers();
    const pc::Registers saved = r;
    r.ax = 0x0000; // read a key
    machine_.interrupt(machine::vectors::KEYBOARD);
    const std::uint16_t key = r.ax;
    r = saved;
    return key;
}

std::optional<ConsoleByte> Console::byte_if_any() {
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

bool Console::input_waiting() {
    return pending_scan_code_.has_value() || bios_key_waiting().has_value();
}

void Console::flush_input() {
    pending_scan_code_.reset();
    while (bios_key_waiting())
        bios_read_key();
}

bool Console::take_ctrl_c_ahead() {
    auto key = bios_key_waiting();
    if (!key || static_cast<std::uint8_t>(*key) != CTRL_C)
        return false;
    bios_read_key();
    return true;
}

// --- standard input ----------------------------------------------------------------------

void Console::hold_standard_input(const std::string& line) {
    standard_input_ = line + "\r\n";
}

std::uint16_t Console::hand_out_standard_input(pc::FarAddress to, std::uint16_t count) {
    const std::size_t taken = count < standard_input_.size() ? count : standard_input_.size();
    machine_.memory().write_block(to.linear(), standard_input_.data(),
                                  static_cast<std::uint32_t>(taken));
    standard_input_.erase(0, taken);
    return static_cast<std::uint16_t>(taken);
}

} // namespace dos
