// A tool run on a terminal of its own (a pseudo-terminal) of a given size, with the screen that
// terminal would show rebuilt from what the tool writes: the cells that curses changed, where
// it moved the cursor, what it erased. So a test reads the live screen as the user sees it,
// however few cells a redraw sends.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace apps_test {

class PtyScreen {
public:
    // Starts `program` with `arguments` on a new terminal of `columns` x `lines`, TERM=xterm.
    PtyScreen(const std::string& program, const std::vector<std::string>& arguments, int columns,
              int lines);
    ~PtyScreen();
    PtyScreen(const PtyScreen&) = delete;
    PtyScreen& operator=(const PtyScreen&) = delete;

    // Types `keys` on the terminal.
    void type(const std::string& keys);
    // Reads what the tool writes until `done` holds for the screen (true), the tool ends or
    // `limit` passes (false). `done` is asked after every piece of output.
    bool wait_until(const std::function<bool(const PtyScreen&)>& done, std::chrono::seconds limit);
    // The first row that holds `text`, or "".
    std::string row_with(const std::string& text) const;
    // Waits up to `limit` for the tool to end, reading its output; its exit status, or -1.
    int wait_for_exit(std::chrono::seconds limit);
    // Everything the tool wrote, as written.
    const std::string& written() const { return written_; }

private:
    void read_some(int timeout_ms);
    void feed(const std::string& bytes);
    void put(const std::string& glyph);
    void control(char final, const std::vector<int>& parameters);
    std::string& cell(int row, int column);

    int columns_;
    int lines_;
    int master_ = -1;
    pid_t child_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::string written_;
    std::string pending_; // an escape sequence or character not yet whole
    std::vector<std::vector<std::string>> cells_;
    int row_ = 0;
    int column_ = 0;
    std::string last_glyph_ = " ";
};

} // namespace apps_test
