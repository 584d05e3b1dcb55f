// DOS's console device on its own, on a PC with only the core and the system BIOS: what is
// written and how the trace shows it, keys through the keyboard BIOS, the look-ahead for
// Ctrl-C, and standard input handed out piece by piece.
#include "dos/console.h"

#include "machine/bios.h"
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test starts with its own ConsolePc, so keys, output and break state do not carry over from
// one test to the next. Keys enter through the system BIOS with type_key and leave through the
// console, while written bytes are kept by the console and also traced by the machine. The machine
// must stay the first member: members are initialised in the order they are declared, and both the
// BIOS and the console are built on it.
struct ConsolePc {
    std::unique_ptr<machine::Machine> machine = std::make_unique<machine::Machine>();
    machine::Bios bios{*machine, machine::TimeOfDay{8, 0, 0}};
    dos::Console console{*machine, true};
};

TEST(ConsoleDevice, KeepsTheBytesAndTracesControlCodesAsThemselvesAndTheRestAsGlyphs) {
    ConsolePc pc;
    pc.console.write(std::string("A\x01\r\n\x07", 5));
    pc.console.write("");
    EXPECT_EQ(pc.console.output(), std::string("A\x01\r\n\x07", 5));
    const auto events = pc.machine->trace().events("console");
    ASSERT_EQ(events.size(), 1u); // nothing written, nothing traced
    // One write gives one event, with byte 01h shown as its glyph U+263A, while CR, LF and BEL
    // stay control codes. The kept output above holds the raw byte 01h instead.
    EXPECT_EQ(events[0]["text"], "A\u263A\r\n\a");
    pc.console.clear_output();
    EXPECT_EQ(pc.console.output(), "");
}

TEST(ConsoleDevice, AKeyWithoutAsciiCodeComesInTwoReadsAndAFlushDropsItsSecondHalf) {
    ConsolePc pc;
    EXPECT_FALSE(pc.console.input_waiting());
    EXPECT_EQ(pc.console.byte_if_any().has_value(), false);
    // ASCII code 0 marks a key that has only a scan code. The reads must therefore give 0, then
    // 3Bh, both flagged as extended, and only then the 'x' queued behind it.
    pc.bios.type_key(0, 0x3B); // F1
    pc.bios.type_key('x', 0x2D);
    auto first = pc.console.byte_if_any();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 0);
    EXPECT_TRUE(first->extended_key);
    EXPECT_TRUE(pc.console.scan_code_pending());
    auto second = pc.console.byte_if_any();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value, 0x3B);
    EXPECT_TRUE(second->extended_key);
    auto third = pc.console.byte_if_any();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->value, 'x');
    EXPECT_FALSE(third->extended_key);

    pc.bios.type_key(0, 0x48); // up
    pc.bios.type_key('y', 0x15);
    ASSERT_TRUE(pc.console.byte_if_any());
    EXPECT_TRUE(pc.console.input_waiting()); // the second half counts
    // At this point the console holds the second half, 48h, and the BIOS still holds 'y'. Both
    // must go: a leftover 48h would be read as the next key.
    pc.console.flush_input();
    EXPECT_FALSE(pc.console.scan_code_pending());
    EXPECT_FALSE(pc.console.input_waiting());
}

TEST(ConsoleDevice, TheLookAheadTakesACtrlCAndLeavesAnyOtherKey) {
    ConsolePc pc;
    pc.bios.type_key('a', 0x1E);
    EXPECT_FALSE(pc.console.take_ctrl_c_ahead());
    auto a = pc.console.byte_if_any();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value, 'a');
    pc.bios.type_key(0x03, 0x2E);
    EXPECT_TRUE(pc.console.take_ctrl_c_ahead());
    EXPECT_FALSE(pc.console.input_waiting());
}

TEST(ConsoleDevice, CtrlBreakAndBreakSettingAreKeptUntilCleared) {
    ConsolePc pc;
    EXPECT_TRUE(pc.console.break_checking());
    pc.console.set_break_checking(false);
    EXPECT_FALSE(pc.console.break_checking());
    EXPECT_FALSE(pc.console.break_pending());
    pc.console.press_ctrl_break();
    EXPECT_TRUE(pc.console.break_pending());
    pc.console.clear_break();
    EXPECT_FALSE(pc.console.break_pending());
}

TEST(ConsoleDevice, StandardInputIsTheLineWithCrLfHandedOutAsAsked) {
    ConsolePc pc;
    EXPECT_TRUE(pc.console.standard_input_empty());
    pc.console.hold_standard_input("DIR");
    const pc::FarAddress to{0x2000, 0x0010};
    machine::Memory& memory = pc.machine->memory();
    // "DIR" is held as the five bytes D, I, R, CR, LF. Asking for 2 leaves 3, asking for 100 gives
    // just those 3, and a further request gives 0.
    EXPECT_EQ(pc.console.hand_out_standard_input(to, 2), 2);
    EXPECT_EQ(memory.read8(to.linear()), 'D');
    EXPECT_EQ(memory.read8(to.linear() + 1), 'I');
    EXPECT_FALSE(pc.console.standard_input_empty());
    // Each piece is stored from the start of `to`, so 'R' now lies where 'D' was.
    EXPECT_EQ(pc.console.hand_out_standard_input(to, 100), 3);
    EXPECT_EQ(memory.read8(to.linear()), 'R');
    EXPECT_EQ(memory.read8(to.linear() + 1), '\r');
    EXPECT_EQ(memory.read8(to.linear() + 2), '\n');
    EXPECT_TRUE(pc.console.standard_input_empty());
    EXPECT_EQ(pc.console.hand_out_standard_input(to, 5), 0);
}

} // namespace
