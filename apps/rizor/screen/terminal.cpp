#include "apps/rizor/screen/terminal.h"

#include "wire/cp437.h"

// The wide-character interface of ncursesw, for the box and block glyphs of code page 437.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <poll.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace rizor {

namespace {

constexpr int ROWS = machine::TextAdapter::ROWS;
constexpr int COLUMNS = machine::TextAdapter::COLUMNS;
constexpr int LINES_BELOW_SCREEN = 2; // status, keys

constexpr std::array<int, 3> QUIT_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t quit_signal_seen = 0;

void note_quit_signal(int) {
    quit_signal_seen = 1;
}

// What the open Terminal changed and gives back; there is only ever one.
struct Taken {
    bool open = false;
    SCREEN* screen = nullptr;
    std::string locale; // LC_CTYPE before, restored after
    std::array<struct sigaction, QUIT_SIGNALS.size()> handlers{};
};
Taken taken;

bool utf8_locale() {
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// curses writes the glyphs in the character set of LC_CTYPE, so it must be UTF-8: the user's
// own if it is, else the C.UTF-8 locale every Debian system has.
void use_utf8_locale() {
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    taken.locale = before != nullptr ? before : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr || !utf8_locale()) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// 16 colours when the terminal has them and pairs for every combination, else 8, else none.
int set_up_colours() {
    if (!has_colors() || start_color() == ERR) {
        return 0;
    }
    const int colours = COLORS >= 16 && COLOR_PAIRS >= 16 * 16 ? 16 : 8;
    if (COLORS < 8 || COLOR_PAIRS < colours * colours) {
        return 0;
    }
    // Pair 0 cannot be set with init_pair; it stands for light grey on black.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int background = 0; background < colours; ++background) {
        for (int foreground = 0; foreground < colours; ++foreground) {
            const int pair = colour_pair_number(static_cast<std::uint8_t>(foreground),
                                                static_cast<std::uint8_t>(background), colours);
            if (pair != 0) {
                init_pair(static_cast<short>(pair), static_cast<short>(foreground),
                          static_cast<short>(background));
            }
        }
    }
    return colours;
}

// The first `width` characters of UTF-8 `text` (continuation bytes do not count).
std::string_view utf8_prefix(std::string_view text, int width) {
    int characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts_character && characters++ == width) {
            return text.substr(0, at);
        }
    }
    return text;
}

std::string key_name(int key) {
    if (key > ' ' && key < 0x7F) {
        return std::string(1, static_cast<char>(key));
    }
    if (key == ' ') {
        return "Space";
    }
    if (key == 0x1B) {
        return "Esc";
    }
    const char* name = keyname(key);
    return name != nullptr ? name : "?";
}

// A line of the terminal below the screen, filled to the width in `attributes`.
void draw_text_line(int line, std::string_view text, attr_t attributes) {
    if (line >= LINES) {
        return;
    }
    const std::string shown(utf8_prefix(text, COLS));
    attrset(attributes);
    move(line, 0);
    clrtoeol();
    addstr(shown.c_str());
    attrset(A_NORMAL);
}

} // namespace

bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1 && isatty(STDIN_FILENO) == 1;
}

Terminal::Terminal(std::vector<KeyBinding> keys) : keys_(std::move(keys)) {
    if (taken.open) {
        throw std::logic_error("the terminal is already taken by another screen");
    }
    if (!stdout_is_terminal()) {
        throw std::runtime_error("the live screen needs a terminal; use --headless");
    }
    for (std::size_t i = 0; i < QUIT_SIGNALS.size(); ++i) {
        sigaction(QUIT_SIGNALS[i], nullptr, &taken.handlers[i]);
    }
    use_utf8_locale();
    taken.screen = newterm(nullptr, stdout, stdin);
    if (taken.screen == nullptr) {
        std::setlocale(LC_CTYPE, taken.locale.c_str());
        for (std::size_t i = 0; i < QUIT_SIGNALS.size(); ++i) {
            sigaction(QUIT_SIGNALS[i], &taken.handlers[i], nullptr);
        }
        const char* term = std::getenv("TERM");
        throw std::runtime_error("curses cannot drive this terminal (TERM=" +
                                 std::string(term != nullptr ? term : "") + ")");
    }
    taken.open = true;
    // Installed after newterm, which puts in handlers of its own that would end the process.
    quit_signal_seen = 0;
    struct sigaction quit {};
    quit.sa_handler = note_quit_signal;
    sigemptyset(&quit.sa_mask);
    for (int signal : QUIT_SIGNALS) {
        sigaction(signal, &quit, nullptr);
    }
    raw(); // Ctrl-C arrives as a key, not as a signal that would interrupt the run
    noecho();
    nodelay(stdscr, TRUE);
    keypad(stdscr, TRUE);
    curs_set(0);
    colours_ = set_up_colours();
}

Terminal::~Terminal() {
    endwin();
    delscreen(taken.screen);
    taken.screen = nullptr;
    std::setlocale(LC_CTYPE, taken.locale.c_str());
    for (std::size_t i = 0; i < QUIT_SIGNALS.size(); ++i) {
        sigaction(QUIT_SIGNALS[i], &taken.handlers[i], nullptr);
    }
    std::fflush(stdout);
    taken.open = false;
}

wire::Result<void, std::string> terminal_fits(int columns, int lines) {
    if (columns >= COLUMNS && lines >= ROWS + LINES_BELOW_SCREEN) {
        return {};
    }
    return wire::failure("The live screen needs " + std::to_string(COLUMNS) + "x" +
                         std::to_string(ROWS + LINES_BELOW_SCREEN) + " (" + std::to_string(ROWS) +
                         " rows, the status line, the key line); this terminal is " +
                         std::to_string(columns) + "x" + std::to_string(lines) +
                         ". Make it larger, or press q to quit.");
}

void Terminal::draw(const ScreenCells& cells, AttributeStyle style, std::string_view status) {
    if (repaint_) {
        clear();
        repaint_ = false;
        shown_valid_ = false;
    }
    // A cropped screen would hide the top row the banners scroll across: say what is needed
    // instead, until the terminal is made larger (a resize repaints).
    if (const auto fits = terminal_fits(COLS, LINES); !fits) {
        if (!said_too_small_) {
            clear();
            mvaddnstr(0, 0, fits.error().c_str(), std::max(0, COLS * std::max(1, LINES)));
            refresh();
            said_too_small_ = true;
        }
        shown_valid_ = false;
        return;
    }
    if (said_too_small_) {
        clear();
        said_too_small_ = false;
    }
    const int rows = std::min(ROWS, std::max(0, LINES - LINES_BELOW_SCREEN));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < std::min(COLUMNS, COLS); ++column) {
            const auto index = static_cast<std::size_t>(row * COLUMNS + column);
            const machine::Cell cell = cells[index];
            // Only what changed goes to curses: an idle screen costs its status line.
            if (shown_valid_ && shown_[index] == cell)
                continue;
            const TerminalLook look = terminal_look(cell_style(cell.attribute, style), colours_);
            attr_t attributes = look.bold ? A_BOLD : A_NORMAL;
            short pair = 0;
            if (colours_ > 0) {
                pair = static_cast<short>(
                    colour_pair_number(look.foreground, look.background, colours_));
            } else if (look.background != 0) {
                attributes |= A_REVERSE; // no colours: a coloured background shows reversed
            }
            attributes |= look.blink ? A_BLINK : A_NORMAL;
            attributes |= look.underline ? A_UNDERLINE : A_NORMAL;
            const wchar_t glyph[] = {static_cast<wchar_t>(wire::cp437_code_point(cell.character)),
                                     L'\0'};
            cchar_t drawn;
            setcchar(&drawn, glyph, attributes, pair, nullptr);
            mvadd_wch(row, column, &drawn);
        }
    }
    std::string key_line;
    for (const KeyBinding& binding : keys_) {
        key_line += (key_line.empty() ? "" : "  ") + key_name(binding.key) + " " + binding.label;
    }
    draw_text_line(rows, status, A_REVERSE);
    draw_text_line(rows + 1, key_line, A_NORMAL);
    refresh();
    shown_ = cells;
    shown_valid_ = true;
}

void Terminal::wait_for_key(std::chrono::steady_clock::time_point until) const {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(nanoseconds / 1'000'000'000),
                           static_cast<long>(nanoseconds % 1'000'000'000)};
    pollfd input{STDIN_FILENO, POLLIN, 0};
    ::ppoll(&input, 1, &timeout, nullptr);
}

std::optional<int> Terminal::poll_key() {
    while (true) {
        const int key = getch();
        if (key == ERR) {
            return std::nullopt;
        }
        if (key == KEY_RESIZE) {
            repaint_ = true;
            continue;
        }
        if (key == CTRL_C) {
            quit_typed_ = true;
            return std::nullopt;
        }
        return key;
    }
}

void Terminal::bell() const {
    beep();
}

bool Terminal::quit_requested() const {
    return quit_typed_ || quit_signal_seen != 0;
}

int Terminal::columns() const {
    return COLS;
}

} // namespace rizor
