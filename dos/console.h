// DOS's console device: standard output as the bytes written (and a "console" trace event
// each time), keyboard input through the BIOS with a key that has no ASCII code handed out in
// two reads, the line that handle reads of standard input hand out piece by piece, and the
// Ctrl-Break state. The waits that issue INT 28h and INT 23h are DOS's: they need the call in
// progress, which the console does not know.
#pragma once

#include "machine/machine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

// A byte of console input; a key without an ASCII code comes as 0 and then its scan code.
struct ConsoleByte {
    std::uint8_t value = 0;
    bool extended_key = false;
};

class Console {
public:
    Console(machine::Machine& machine, bool break_checking);

    // --- output ---
    void write(std::string_view bytes);
    // Everything written, as the code page 437 bytes.
    const std::string& output() const { return output_; }
    void clear_output() { output_.clear(); }

    // --- input ---
    // The next byte if a key is there, without waiting.
    std::optional<ConsoleByte> byte_if_any();
    // Whether a byte is there to read (the second half of a key counts).
    bool input_waiting();
    // The second half of a key read is still to come.
    bool scan_code_pending() const { return pending_scan_code_.has_value(); }
    // Drops every key typed ahead.
    void flush_input();
    // DOS looks ahead in the keyboard buffer and takes a Ctrl-C out of it; any other key is
    // left for whoever reads it. True when a Ctrl-C was taken.
    bool take_ctrl_c_ahead();

    // --- standard input through a handle: whole lines, handed out a few bytes at a time ---
    bool standard_input_empty() const { return standard_input_.empty(); }
    // A line as typed, without its CR: handed out with CR LF after it.
    void hold_standard_input(const std::string& line);
    // Copies up to `count` bytes of the held line to `to`; gives how many.
    std::uint16_t hand_out_standard_input(pc::FarAddress to, std::uint16_t count);

    // --- Ctrl-Break ---
    // The keyboard BIOS's Ctrl-Break: DOS issues INT 23h at the next call that looks for it.
    void press_ctrl_break() { break_pending_ = true; }
    bool break_pending() const { return break_pending_; }
    void clear_break() { break_pending_ = false; }
    // BREAK=ON: Ctrl-C is looked for at every call, not only at console calls.
    bool break_checking() const { return break_checking_; }
    void set_break_checking(bool on) { break_checking_ = on; }

private:
    std::optional<std::uint16_t> bios_key_waiting();
    std::uint16_t bios_read_key();

    machine::Machine& machine_;
    std::string output_;
    std::optional<std::uint8_t> pending_scan_code_;
    std::string standard_input_;
    bool break_pending_ = false;
    bool break_checking_;
};

} // namespace dos
