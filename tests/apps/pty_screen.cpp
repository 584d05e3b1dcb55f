/*
 * Runs a program on a pseudo-terminal and keeps a grid of the text its output would show, so that
 * a test can type keys and look at the screen. The output moves only while read_some is called,
 * directly or through the two waits: it reads a piece, keeps the raw bytes and passes them to
 * feed. That splits them into characters for put and cursor or erase sequences for control, all
 * sharing one zero-based cursor. A failed or empty read marks the end of the program, and its exit
 * status is collected at that point.
 */
#include "tests/apps/pty_screen.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace apps_test {

namespace {

// Zero counts as absent, as terminals treat it, so ESC [ H and ESC [ 0 ; 0 H both go to the top
// left corner.
int parameter(const std::vector<int>& parameters, std::size_t index, int absent) {
    return index < parameters.size() && parameters[index] > 0 ? parameters[index] : absent;
}

} // namespace

PtyScreen::PtyScreen(const std::string& program, const std::vector<std::string>& arguments,
                     int columns, int lines)
    : columns_(columns), lines_(lines),
      cells_(static_cast<std::size_t>(lines), std::vector<std::string>(columns, " ")) {
    // The size is set as the terminal is created, so the program finds it right from its first
    // query.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(lines);
    size.ws_col = static_cast<unsigned short>(columns);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of words, which must therefore stay unchanged until execv
    // has used them.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // Returns in both processes: the child gets 0 and has the terminal as its standard streams,
    // the parent gets the child's number and the master side.
    child_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (child_ < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (child_ == 0) {
        ::setenv("TERM", "xterm", 1);
        ::execv(argv[0], argv.data());
        // Reached only if execv fails. _Exit skips the exit handlers and buffered output that the
        // child copied from the test process; 127 is the shell's status for a command that cannot
        // be run.
        std::_Exit(127);
    }
}

// Once ended_ is set the child has been reaped and its number may belong to another process, so it
// must not be signalled again. Otherwise waitpid after the kill keeps a zombie from staying
// behind.
PtyScreen::~PtyScreen() {
    if (!ended_ && child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

// A partial write is treated as a failure; the rest of the keys is not retried.
void PtyScreen::type(const std::string& keys) {
    if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        throw std::runtime_error("cannot type on the terminal");
    }
}

// Does at most one read. A timeout leaves everything as it was, and so does a failed poll.
void PtyScreen::read_some(int timeout_ms) {
    pollfd output{master_, POLLIN, 0};
    if (::poll(&output, 1, timeout_ms) <= 0) {
        return;
    }
    char bytes[4096];
    const ssize_t got = ::read(master_, bytes, sizeof bytes);
    // On Linux, reading the master fails once the other side is closed by all its holders, so no
    // bytes here means the end and not a pause.
    if (got > 0) {
        const std::string piece(bytes, static_cast<std::size_t>(got));
        written_ += piece;
        feed(piece);
    } else if (!ended_) {
        // The tool closed the terminal: it has ended.
        ended_ = true;
        int status = 0;
        ::waitpid(child_, &status, 0);
        // A program killed by a signal has no exit code and is given -1.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

// The condition is tested before each look at the clock or at ended_, so a screen that already
// fits returns at once, and the program's last output still gets its chance.
bool PtyScreen::wait_until(const std::function<bool(const PtyScreen&)>& done,
                           std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done(*this)) {
        if (ended_ || std::chrono::steady_clock::now() >= until) {
            return false;
        }
        // Short slices keep the limit checked even when the program writes nothing.
        read_some(50);
    }
    return true;
}

// The condition is never true, so the wait lasts until the program ends or time runs out. Reading
// goes on meanwhile, which keeps the program from blocking on a full terminal. A result of -1
// means either that it is still running or that a signal ended it.
int PtyScreen::wait_for_exit(std::chrono::seconds limit) {
    wait_until([](const PtyScreen&) { return false; }, limit);
    return ended_ ? status_ : -1;
}

// Gives the topmost matching row in full, with the blanks that pad it, or an empty string when no
// row matches. Text broken across two rows is not found.
std::string PtyScreen::row_with(const std::string& text) const {
    for (const std::vector<std::string>& row : cells_) {
        std::string line;
        for (const std::string& glyph : row) {
            line += glyph;
        }
        if (line.find(text) != std::string::npos) {
            return line;
        }
    }
    return "";
}

// Clamping sends a position outside the grid to the nearest edge cell, so no caller can index past
// the vectors.
std::string& PtyScreen::cell(int row, int column) {
    return cells_[static_cast<std::size_t>(std::clamp(row, 0, lines_ - 1))]
                 [static_cast<std::size_t>(std::clamp(column, 0, columns_ - 1))];
}

void PtyScreen::put(const std::string& glyph) {
    // Wrapping waits for the next glyph. On 80 columns, a glyph in column 79 leaves column_ at 80,
    // and only another glyph moves to the next row; a cursor move in between cancels the wrap. On
    // the last row the cursor stays there and nothing scrolls.
    if (column_ >= columns_) {
        column_ = 0;
        row_ = std::min(row_ + 1, lines_ - 1);
    }
    cell(row_, column_) = glyph;
    last_glyph_ = glyph;
    ++column_;
}

// The sequences curses sends an xterm for a screen like the live one; the rest (colours,
// modes, scroll regions, titles) do not move or change a cell.
void PtyScreen::control(char final, const std::vector<int>& parameters) {
    // Counts and positions default to 1, and positions count from 1: ESC [ 5 ; 10 H gives row_ 4
    // and column_ 9.
    const int n = parameter(parameters, 0, 1);
    switch (final) {
    case 'H':
    case 'f':
        row_ = std::clamp(n - 1, 0, lines_ - 1);
        column_ = std::clamp(parameter(parameters, 1, 1) - 1, 0, columns_ - 1);
        break;
    case 'd':
        row_ = std::clamp(n - 1, 0, lines_ - 1);
        break;
    case 'G':
    case '`':
        column_ = std::clamp(n - 1, 0, columns_ - 1);
        break;
    case 'A':
        row_ = std::max(row_ - n, 0);
        break;
    case 'B':
        row_ = std::min(row_ + n, lines_ - 1);
        break;
    case 'C':
        column_ = std::min(column_ + n, columns_ - 1);
        break;
    case 'D':
        column_ = std::max(column_ - n, 0);
        break;
    case 'K': {
        // Read again with default 0, since a missing mode means 0 here while n would make it 1.
        // Mode 0 erases from the cursor to the end of the row, 1 from the start up to and
        // including the cursor, 2 the whole row.
        const int mode = parameter(parameters, 0, 0);
        const int from = mode == 0 ? column_ : 0;
        const int to = mode == 1 ? column_ + 1 : columns_;
        for (int column = from; column < to; ++column) {
            cell(row_, column) = " ";
        }
        break;
    }
    case 'J': {
        const int mode = parameter(parameters, 0, 0);
        for (int row = 0; row < lines_; ++row) {
            for (int column = 0; column < columns_; ++column) {
                const bool after = row > row_ || (row == row_ && column >= column_);
                if (mode >= 2 || (mode == 0 && after) || (mode == 1 && !after)) {
                    cell(row, column) = " ";
                }
            }
        }
        break;
    }
    case 'X':
        // Erases in place: the cursor does not move and the rest of the row does not shift.
        for (int column = column_; column < std::min(column_ + n, columns_); ++column) {
            cell(row_, column) = " ";
        }
        break;
    case 'b':
        // Repeating goes through put, so it advances the cursor and wraps just like typed-out
        // glyphs.
        for (int i = 0; i < n; ++i) {
            put(last_glyph_);
        }
        break;
    case '@': {
        std::vector<std::string>& row = cells_[static_cast<std::size_t>(row_)];
        // Blanks push the rest of the row to the right, and the resize cuts off what passes the
        // edge.
        row.insert(row.begin() + column_, static_cast<std::size_t>(n), " ");
        row.resize(static_cast<std::size_t>(columns_));
        break;
    }
    case 'P': {
        std::vector<std::string>& row = cells_[static_cast<std::size_t>(row_)];
        // The end is limited to the row's width, so a large count deletes just to the edge; the
        // resize then fills the right side with blanks.
        row.erase(row.begin() + column_, row.begin() + std::min(column_ + n, columns_));
        row.resize(static_cast<std::size_t>(columns_), " ");
        break;
    }
    default:
        break;
    }
}

// A read can end in the middle of a sequence or character, so unfinished bytes wait in pending_.
// If ESC [ 1 comes first and 2 G later, the first call stops at the ESC, and the second sees ESC [
// 12 G and sets column_ to 11.
void PtyScreen::feed(const std::string& bytes) {
    pending_ += bytes;
    std::size_t at = 0;
    while (at < pending_.size()) {
        const auto byte = static_cast<unsigned char>(pending_[at]);
        if (byte == 0x1B) {
            if (at + 1 >= pending_.size()) {
                break;
            }
            const char kind = pending_[at + 1];
            if (kind == '[') {
                std::size_t end = at + 2;
                // Parameters run until the final byte, which lies in 0x40 to 0x7E and names the
                // command.
                while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7E)) {
                    ++end;
                }
                if (end >= pending_.size()) {
                    break;
                }
                // Starts with one zero and gains another at each semicolon, so "5;10" gives 5 and
                // 10, and no text gives a single 0, meaning absent.
                std::vector<int> parameters{0};
                for (std::size_t i = at + 2; i < end; ++i) {
                    if (pending_[i] == ';') {
                        parameters.push_back(0);
                    } else if (pending_[i] >= '0' && pending_[i] <= '9') {
                        parameters.back() = parameters.back() * 10 + (pending_[i] - '0');
                    }
                }
                // Private modes (ESC [ ? ...) set or reset modes only.
                if (pending_[at + 2] != '?' && pending_[at + 2] != '>') {
                    control(pending_[end], parameters);
                }
                at = end + 1;
            } else if (kind == '(' || kind == ')' || kind == '#') {
                if (at + 2 >= pending_.size()) {
                    break;
                }
                // These sequences have exactly one byte after the kind, such as the B of ESC ( B,
                // which must not reach the grid as a letter.
                at += 3;
            } else if (kind == ']') {
                // An operating system command, ended by BEL or ESC backslash.
                const std::size_t bell = pending_.find('\a', at);
                const std::size_t string_end = pending_.find("\x1b\\", at);
                // A search that finds nothing gives npos, the largest value, so the minimum picks
                // whichever ending is there, or npos when neither has arrived.
                const std::size_t end = std::min(bell, string_end);
                if (end == std::string::npos) {
                    break;
                }
                at = end + (end == bell ? 1 : 2);
            } else {
                at += 2;
            }
        } else if (byte == '\r') {
            column_ = 0;
            ++at;
        } else if (byte == '\n') {
            // A line feed keeps the column; going back to the first one takes a carriage return.
            row_ = std::min(row_ + 1, lines_ - 1);
            ++at;
        } else if (byte == '\b') {
            column_ = std::max(column_ - 1, 0);
            ++at;
        } else if (byte == '\t') {
            // Tab stops are eight apart: column 3 goes to 8, and column 8 to 16.
            column_ = std::min((column_ / 8 + 1) * 8, columns_ - 1);
            ++at;
        } else if (byte < 0x20 || byte == 0x7F) {
            ++at;
        } else {
            // One character, in UTF-8, takes one cell.
            const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            // A character whose last bytes have not arrived is left for the next call, so that put
            // never gets half a glyph.
            if (at + length > pending_.size()) {
                break;
            }
            put(pending_.substr(at, length));
            at += length;
        }
    }
    // Drops only what was handled; at still points to the start of an unfinished piece, if there
    // is one.
    pending_.erase(0, at);
}

} // namespace apps_test
