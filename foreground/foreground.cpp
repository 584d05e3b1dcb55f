#include "foreground/foreground.h"

#include "dos/layout.h"
#include "machine/hex.h"
#include "machine/register_check.h"
#include "machine/vectors.h"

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

// The foreground's own words on its stack (its locals and the frames of its callers), which
// whatever interrupts it must leave alone.
constexpr std::uint16_t OWN_STACK_WORDS[] = {0x4F46, 0x4552, 0x5247, 0x554F,
                                             0x444E, 0x1234, 0xFFFF, 0x0000};
// Where it keeps a path and a buffer in the shell's block, above the PSP.
constexpr std::uint16_t PATH_OFFSET = 0x0100;
constexpr std::uint16_t PATH_BYTES = 0x80;
constexpr std::uint16_t BUFFER_OFFSET = 0x0200;
constexpr std::uint16_t BUFFER_BYTES = 0x0200;
constexpr std::uint8_t READ_DENY_NONE = 0x40;
constexpr std::uint16_t KEPT_BY_SERVICES =
    static_cast<std::uint16_t>(machine::ALL_REGISTERS & ~machine::REG_AX);

// The witness watches the stack the foreground has when it starts, from its top: its own
// words are pushed first.
std::uint16_t push_own_words(machine::Machine& m) {
    const std::uint16_t top = m.registers().sp;
    for (std::uint16_t word : OWN_STACK_WORDS)
        m.push(word);
    return top;
}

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

ForegroundProgram::ForegroundProgram(machine::VirtualPc& pc, dos::Dos& dos)
    : pc_(pc), dos_(dos),
      witness_(pc.machine(), dos, pc.machine().registers().ss, push_own_words(pc.machine())) {}

pc::Registers& ForegroundProgram::call_dos(const char* what, bool zero_flag_returned) {
    machine::Machine& m = pc_.machine();
    const Witness::Sight before = witness_.look();
    m.interrupt(machine::vectors::DOS);
    auto flags = static_cast<std::uint16_t>(Witness::ALL_FLAG_BITS & ~pc::FLAG_CARRY);
    if (zero_flag_returned)
        flags = static_cast<std::uint16_t>(flags & ~pc::FLAG_ZERO);
    witness_.compare(before, std::string("its INT 21h function ") + what, KEPT_BY_SERVICES, flags);
    note_end();
    return m.registers();
}

void ForegroundProgram::note_end() {
    if (auto cause = dos_.take_foreground_end())
        ended_ = cause;
}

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
    std::uint8_t key = call_dos("08h").al();
    if (key != 0 || ended_)
        return key;
    r.ax = 0x0800; // an extended key: its scan code comes with the next call
    return static_cast<std::uint16_t>(0x100 + call_dos("08h").al());
}

void ForegroundProgram::compute(std::uint64_t cycles) {
    machine::Machine& m = pc_.machine();
    m.enable_interrupts();
    m.spend(cycles);
}

void ForegroundProgram::idle(std::uint64_t cycles) {
    machine::Machine& m = pc_.machine();
    const std::uint64_t end = m.now() + cycles;
    pc::Registers& r = m.registers();
    m.enable_interrupts();
    while (m.now() < end && !stopped_) {
        r.ax = 0x0100; // INT 16h 01h: is a key waiting? (left for the user's next look)
        m.interrupt(machine::vectors::KEYBOARD);
        const Witness::Sight before = witness_.look();
        m.interrupt(machine::vectors::IDLE);
        witness_.compare(before, "its own INT 28h", machine::ALL_REGISTERS);
        const std::uint64_t next = m.now() + machine::Machine::TICK_CYCLES / 4;
        m.run_until(next < end ? next : end);
    }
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
        const Witness::Sight before = witness_.look();
        m.interrupt(machine::vectors::DISK); // one read after the other, as a copy does
        witness_.compare(before, "its INT 13h read", KEPT_BY_SERVICES,
                         static_cast<std::uint16_t>(Witness::ALL_FLAG_BITS & ~pc::FLAG_CARRY));
    }
}

long ForegroundProgram::read_file(const std::string& dos_path) {
    machine::Machine& m = pc_.machine();
    pc::Registers& r = m.registers();
    const std::uint16_t own = dos_.shell_psp();
    const std::string path = dos_path.substr(0, PATH_BYTES - 1);
    m.memory().write_block(pc::FarAddress{own, PATH_OFFSET}.linear(), path.c_str(),
                           static_cast<std::uint32_t>(path.size() + 1));
    r.ds = own;
    r.dx = PATH_OFFSET;
    r.ax = 0x3D00 | READ_DENY_NONE; // 3Dh: open
    call_dos("3Dh");
    if (r.carry() || ended_)
        return -1;
    const std::uint16_t handle = r.ax;
    long total = 0;
    for (;;) {
        r.ds = own;
        r.dx = BUFFER_OFFSET;
        r.bx = handle;
        r.cx = BUFFER_BYTES;
        r.ax = 0x3F00; // 3Fh: read
        call_dos("3Fh");
        if (ended_)
            return -1; // DOS has ended the program: nothing more is done, not even the close
        if (r.carry()) {
            total = -1;
            break;
        }
        if (r.ax == 0)
            break;
        total += r.ax;
    }
    r.bx = handle;
    r.ax = 0x3E00; // 3Eh: close
    call_dos("3Eh");
    return total;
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
        if (key != ACTION_KEY && key < 0x100 && !ended_)
            show_typed_key(static_cast<std::uint8_t>(key));
        // Also when another reader (a critical-error prompt) took the action key itself.
        if (!due_.empty())
            do_due_actions();
    }
}

} // namespace foreground
