// DOS's account of its programs: the shell, the current PSP, the name of each program that
// holds memory, the programs started by exec() that have not come back yet, how the last one
// ended (function 4Dh's word), and an end DOS made of the foreground, which runs in the
// shell's context. It keeps the account only; starting, memory and vectors are DOS's work.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// Why DOS itself ended a program: Ctrl-C or Ctrl-Break answered by an INT 23h handler that
// asked for it, or "Abort" answered to a critical error. 4Dh reports these in AH.
enum class EndCause : std::uint8_t { ctrl_break = 1, critical_error = 2 };

// A program started by exec() that has not come back yet.
struct Execution {
    std::uint16_t psp = 0;
    // The routine depth exec() runs at: the program's code runs deeper.
    int base_depth = 0;
    bool ended = false;
    bool resident = false;
    std::uint8_t exit_code = 0;
    std::uint16_t keep_paragraphs = 0;
    std::optional<EndCause> cause{}; // when DOS ended it
};

// What came of DOS ending the current program.
enum class DosEnd : std::uint8_t {
    program,    // the running program ends when its entry routine returns to exec()
    foreground, // the foreground is told through take_foreground_end()
    refused,    // the current program is neither: nothing ends
};

class Programs {
public:
    // The shell is current from boot on, and is called "SHELL".
    void start_shell(std::uint16_t psp);
    std::uint16_t shell_psp() const { return shell_psp_; }
    std::uint16_t current_psp() const { return current_psp_; }
    // DOS takes the segment on trust: a resident program switching to its own PSP is the
    // reason function 50h exists.
    void set_current_psp(std::uint16_t psp) { current_psp_ = psp; }

    // The name of the program whose PSP this is ("" if none).
    std::string name(std::uint16_t psp) const;
    void set_name(std::uint16_t psp, std::string name);
    void forget(std::uint16_t psp) { names_.erase(psp); }

    // exec() starts the program at `psp`, and it becomes the innermost running one.
    void begin(std::uint16_t psp, int base_depth);
    // The innermost program is back at exec(): taken off, as it ended (an empty Execution
    // when none runs).
    Execution finish();
    // Whether the program at `psp` is one exec() is running.
    bool running(std::uint16_t psp) const;

    // Why the current program may not end itself now (00h, 4Ch, 31h, INT 20h), or nullptr:
    // only the innermost running program has an exec() to go back to, and only once.
    const char* end_refusal() const;
    // The end the current program asked for: gives the depth of exec() below the program's
    // routines, or notes nothing (and gives 0) when end_refusal() objects.
    int end_as_asked(std::uint8_t exit_code, bool resident, std::uint16_t keep_paragraphs);
    // DOS ends the current program because of `cause`.
    DosEnd end_by_dos(EndCause cause);
    // The foreground's end that DOS made, once.
    std::optional<EndCause> take_foreground_end();

    // 4Dh's word for a program that came back: AL the exit code, AH how it ended.
    void note_return_code(const Execution& done);
    // DOS clears the word as it hands it out: a second call gives 0.
    std::uint16_t take_return_code();

private:
    std::uint16_t shell_psp_ = 0;
    std::uint16_t current_psp_ = 0;
    std::map<std::uint16_t, std::string> names_;
    std::vector<Execution> executions_; // innermost last
    std::uint16_t return_code_ = 0;
    std::optional<EndCause> foreground_end_;
};

} // namespace dos
