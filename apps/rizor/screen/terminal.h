// The interactive front end: the virtual PC's text screen drawn live in the host terminal
// (through ncurses), a status line and a line of key bindings below it, and the keys the user
// presses, read without waiting.
//
// The terminal is always given back as it was: by the destructor, and on SIGINT, SIGTERM or
// SIGHUP, which only ask the run to end (quit_requested()) so that the run loop stops cleanly
// and the destructor restores the terminal. Ctrl-C typed while the screen is up asks the same.
#pragma once

#include "apps/rizor/screen/cell_style.h"
#include "machine/video.h"
#include "wire/result.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizor {

using ScreenCells =
    std::array<machine::Cell, machine::TextAdapter::ROWS * machine::TextAdapter::COLUMNS>;

// Both standard output and standard input are terminals, so the live screen can be used.
bool stdout_is_terminal();

// What the live screen says instead of a cropped picture on a terminal of `columns` x `lines`
// smaller than 80x27 (25 rows, the status line, the key line); nothing when it fits.
wire::Result<void, std::string> terminal_fits(int columns, int lines);

// A key the caller acts on, shown in the key line as "KEY LABEL".
struct KeyBinding {
    int key = 0; // as poll_key() returns it: a character, or a curses KEY_ code
    std::string label;
};

class Terminal {
public:
    static constexpr int CTRL_C = 3;

    // Takes over the terminal. Throws std::runtime_error when standard input and output are
    // not a terminal or curses cannot drive it, std::logic_error when a Terminal is open
    // already (there is only one screen).
    explicit Terminal(std::vector<KeyBinding> keys);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Draws the 25 rows with their attributes read as `style` says, then `status` (UTF-8,
    // cut to the terminal's width) and the key line. A terminal with fewer than 27 lines
    // loses screen rows from the bottom, never the status and key lines.
    void draw(const ScreenCells& cells, AttributeStyle style, std::string_view status);

    // The next key pressed, if any, without waiting. Ctrl-C is not handed back: it asks to
    // quit. A change of the terminal's size is taken care of here, not handed back either.
    std::optional<int> poll_key();

    // Ctrl-C was typed, or SIGINT, SIGTERM or SIGHUP arrived.
    bool quit_requested() const;
    // The terminal's width in columns, as it is now.
    int columns() const;
    // The terminal's bell.
    void bell() const;

    // Sleeps until `until`, or until a key is typed or a signal comes, whichever is first.
    void wait_for_key(std::chrono::steady_clock::time_point until) const;

private:
    std::vector<KeyBinding> keys_;
    int colours_ = 0; // 16, 8, or 0 when the terminal has no usable colours
    bool quit_typed_ = false;
    bool repaint_ = true;
    // The cells curses holds now, so that a draw hands it only the changed ones.
    ScreenCells shown_{};
    bool shown_valid_ = false;
    bool said_too_small_ = false;
};

} // namespace rizor
