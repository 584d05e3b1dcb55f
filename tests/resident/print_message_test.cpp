// Messages printed at start-up: a program started by DOS prints through function 09h, as the
// watchers do before they stay resident, and then shows a table text as a banner.
#include "dos/dos.h"
#include "machine/virtual_pc.h"
#include "resident/banner.h"
#include "resident/common_state.h"
#include "resident/launch_block.h"
#include "resident/messages.h"
#include "tests/resident/test_program.h"
#include "tests/support/fault_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace common_test {
namespace {

// What the program saw, noted by the test's side (the program's memory goes when it ends).
struct Seen {
    pc::Registers before, after;
    bool table_text_restored = false;
};
Seen seen;

constexpr std::uint16_t ENTRY_OFFSET = 0x0100;
constexpr std::uint8_t LAUNCH_FLAGS = resident::FLAG_ACTIVE | resident::FLAG_BANNER;

pc::Return printing_program(pc::Platform& p) {
    pc::Registers& r = p.registers();
    // DOS starts a program with DS on its PSP and SS on its data segment.
    const std::uint16_t psp = r.ds;
    const std::uint16_t data_segment = r.ss;
    auto& s = *static_cast<resident::CommonState*>(p.near_data(data_segment));
    resident::init_common(s, data_segment);
    resident::keep_launch_references(s, resident::LaunchBlock{psp});

    r.ax = 0x1111;
    r.bx = 0x2222;
    r.cx = 0x3333;
    r.dx = 0x4444;
    seen.before = r;
    resident::print_message(p, s, resident::MSG_ACTIVE);
    resident::print_message(p, s, resident::MESSAGE_COUNT); // no such message: nothing
    resident::print_message(p, s, resident::MSG_DIRECT_SHRWATCH);
    seen.after = r;
    seen.table_text_restored =
        std::strcmp(resident::message_text(s, resident::MSG_ACTIVE), "RIZOR is now active ") == 0 &&
        std::strcmp(resident::message_text(s, resident::MSG_DIRECT_SHRWATCH),
                    "Run RIZOR; do not run SHRWATCH directly ") == 0;

    resident::show_banner(p, s, resident::message_text(s, resident::MSG_ACTIVE),
                          resident::KIND_MESSAGE, 0);
    return pc::Return::normal;
}

constexpr pc::RoutineEntry ROUTINES[] = {{ENTRY_OFFSET, printing_program}};
constexpr pc::ProgramImage PRINTING_PROGRAM{
    "PRINTER", ROUTINES, 1, 0x0200, 0x1000, 0x0400, ENTRY_OFFSET,
};

TEST(PrintMessage, TwoMessagesStandOnOneLineAndTheTextStaysUsableForABanner) {
    test_support::Checked<machine::VirtualPc> pc;
    dos::Dos dos(pc.machine());
    const auto original = paint_top_row(pc.video());
    std::uint8_t tail[128] = {};
    tail[resident::RESIDENT_FLAGS_OFFSET - 0x80] = LAUNCH_FLAGS;
    pc.machine().trace().clear();

    const dos::ExecResult result = dos.exec(PRINTING_PROGRAM, tail);

    ASSERT_EQ(result.error, 0);
    EXPECT_EQ(dos.console_output(), "RIZOR is now active Run RIZOR; do not run SHRWATCH directly ");
    std::string console;
    for (const auto& event : pc.machine().trace().events("console"))
        console += event["text"].get<std::string>();
    EXPECT_EQ(console, dos.console_output());
    EXPECT_TRUE(seen.table_text_restored);
    EXPECT_EQ(seen.after.ax, seen.before.ax);
    EXPECT_EQ(seen.after.bx, seen.before.bx);
    EXPECT_EQ(seen.after.cx, seen.before.cx);
    EXPECT_EQ(seen.after.dx, seen.before.dx);
    EXPECT_EQ(seen.after.ds, seen.before.ds);
    // The table text scrolls with its own trailing blank and the one the banner appends.
    EXPECT_EQ(row_frames(pc.machine().trace()),
              expected_frames(original, "RIZOR is now active ", resident::BANNER_ATTR_COLOUR));
}

} // namespace
} // namespace common_test
