#include "foreground/foreground.h"

#include <algorithm>

namespace foreground {

namespace {

// The key that an action due in the foreground arrives as: F10, which the program's menu maps
// to "do what is scheduled".
constexpr std::uint8_t ACTION_KEY_SCAN = 0x44;
constexpr std::uint16_t ACTION_KEY = 0x100 + ACTION_KEY_SCAN;
constexpr int DOCUMENT_ROW = 2;
constexpr int TYPING_ROW = 22;
constexpr int STATUS_ROW = 24;

struct Run {
    const char* text;
    std::uint8_t attribute;
};

// A menu bar that uses the whole top row, with box-drawing, block and accented characters and
// several attributes, so that a banner that puts back the wrong cell shows.
constexpr Run MENU_BAR[] = {
    {"\xDA\xC4", 0x1F}, {" File ", 0x70},           {"\xB3", 0x1E},      {" Edit ", 0x70},
    {"\xB3", 0x1E},     {" Search ", 0x71},         {"\xB3", 0x1E},      {" R\x82sum\x82 ", 0x74},
    {"\xB3", 0x1E},     {" Options ", 0x70},        {"\xB3 ", 0x1E},     {"\xB0\xB1\xB2\xDB", 0x1A},
    {" 12:00 ", 0x4F},  {"\x03\x04\x05\x06", 0x1C}, {" Help F1 ", 0x2F},
};

constexpr const char* DOCUMENT[] = {
    "Quarterly report - draft",
    "",
    "Sales in the northern region rose again this quarter, while the",
    "southern offices held steady.  The new order system went live in",
    "March and has run without a stop since.",
    "",
    "Next steps:",
    "  \x07 move the archive to the shared drive",
    "  \x07 train the new staff on the mail system",
    "  \x07 review the budget with the board",
};

} // namespace

ForegroundProgram::ForegroundProgram(machine::VirtualPc& pc, dos::Dos& dos) : pc_(pc), dos_(dos) {}

void ForegroundProgram::draw_screen() {
    machine::TextAdapter& video = pc_.video();
    std::string blank(80, ' ');
    for (int row = 0; row < 25; ++row)
        video.put_text(row, 0, blank, 0x17);
    int column = 0;
    for (const Run& run : MENU_BAR) {
        std::string text(run.text);
        video.put_text(0, column, text, run.attribute);
        column += static_cast<int>(text.size());
    }
    // The frame runs on to the corner in the last column.
    if (column < 79)
        video.put_text(0, column, std::string(static_cast<std::size_t>(79 - column), '\xC4'), 0x1F);
    video.put_text(0, 79, "\xBF", 0x1F);
    int row = DOCUMENT_ROW;
    for (const char* line : DOCUMENT)
        video.put_text(row++, 2, line, 0x17);
    video.put_text(STATUS_ROW, 0, std::string(80, ' '), 0x30);
    video.put_text(STATUS_ROW, 1, "REPORT.TXT   Line 1  Col 1   Insert", 0x30);
}

std::uint16_t ForegroundProgram::wait_for_key() {
    pc::Registers& r = pc_.machine().registers();
    r.ax = 0x0800; // 08h: console input without echo
    pc_.machine().interrupt(0x21);
    std::uint8_t key = r.al();
    if (key != 0)
        return key;
    r.ax = 0x0800; // an extended key: its scan code comes with the next call
    pc_.machine().interrupt(0x21);
    return static_cast<std::uint16_t>(0x100 + r.al());
}

void ForegroundProgram::compute(std::uint64_t cycles) {
    machine::Machine& m = pc_.machine();
    m.enable_interrupts();
    m.spend(cycles);
}

void ForegroundProgram::hold_dos_busy(std::uint64_t cycles) {
    dos_.hold_busy(cycles);
}

void ForegroundProgram::use_disk(std::uint64_t cycles) {
    machine::Machine& m = pc_.machine();
    const std::uint64_t end = m.now() + cycles;
    pc::Registers& r = m.registers();
    while (m.now() < end) {
        r.ax = 0x0201; // read one sector
        r.cx = 0x0001;
        r.dx = 0x0080;
        m.interrupt(0x13); // one read after the other, as a program copying a file does
    }
}

void ForegroundProgram::at(std::uint64_t at_cycles, std::function<void()> action) {
    pc_.machine().schedule(at_cycles, [this, action = std::move(action)]() mutable {
        due_.push_back(std::move(action));
        pc_.bios().type_key(0, ACTION_KEY_SCAN);
    });
}

void ForegroundProgram::type_at(std::uint64_t at_cycles, const std::string& text) {
    pc_.machine().schedule(at_cycles, [this, text] {
        for (char c : text)
            pc_.bios().type_key(static_cast<std::uint8_t>(c));
    });
}

void ForegroundProgram::do_due_actions() {
    while (!due_.empty() && !stopped_) {
        auto action = std::move(due_.front());
        due_.pop_front();
        action();
    }
}

void ForegroundProgram::show_typed_key(std::uint8_t key) {
    typed_.push_back(static_cast<char>(key));
    if (key == '\r') {
        typing_column_ = 0;
        return;
    }
    pc_.video().put_text(TYPING_ROW, 2 + typing_column_, std::string(1, static_cast<char>(key)),
                         0x17);
    typing_column_ = (typing_column_ + 1) % 76;
}

void ForegroundProgram::run_until(std::uint64_t end_cycles) {
    machine::Machine& m = pc_.machine();
    at(end_cycles, [] {});
    while (!stopped_ && m.now() < end_cycles) {
        std::uint16_t key = wait_for_key();
        if (key == ACTION_KEY)
            do_due_actions();
        else if (key < 0x100)
            show_typed_key(static_cast<std::uint8_t>(key));
    }
}

} // namespace foreground
