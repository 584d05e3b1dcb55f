// The console: output through DOS reaches the trace and the host's copy as printed, input
// waits in the idle loop that issues INT 28h with InDOS set, and Ctrl-C / Ctrl-Break reach
// INT 23h.
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

namespace {

using namespace dos_test;

TEST(Console, DisplayStringPrintsUpToTheDollarWithoutALineEnd) {
    DosPc pc;
    pc.run([](Program& program) {
        program.print("Watcher now active $not this");
        program.print("Caf\x82 $");
    });
    EXPECT_EQ(pc.dos().console_output(), "Watcher now active Caf\x82 ");
    EXPECT_EQ(pc.console_events(),
              (std::vector<std::string>{"Watcher now active ", "Caf\xC3\xA9 "}));
}

TEST(Console, StandardOutputThroughAHandleIsConsoleOutputToo) {
    DosPc pc;
    DosResult written;
    pc.run([&](Program& program) { written = program.write(1, "line\r\n"); });
    EXPECT_EQ(written.ax, 6);
    EXPECT_EQ(pc.console_events(), (std::vector<std::string>{"line\r\n"}));
}

struct InputCase {
    const char* label;
    std::uint8_t function;
    bool echoes;
};

class ConsoleInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(ConsoleInput, WaitsInTheIdleLoopWithInDosSet) {
    DosPc pc;
    DosResult key;
    ProgramData seen{};
    std::uint8_t indos_after = 0xFF;
    std::uint64_t waited = 0;
    pc.run([&](Program& program) {
        const DosResult indos = program.call(0x3400);
        program.data.indos = pc::FarAddress{indos.es, indos.bx};
        program.hook(0x28, IDLE_HOOK);
        pc.type_later(pc.ticks(5), 'k');
        const std::uint64_t start = pc.machine().now();
        key = program.call(static_cast<std::uint16_t>(GetParam().function << 8));
        waited = pc.machine().now() - start;
        indos_after = program.p.peek8(program.data.indos);
        seen = program.data;
        program.unhook(0x28);
    });
    EXPECT_EQ(key.ax & 0xFF, 'k');
    EXPECT_GE(waited, pc.ticks(5));
    EXPECT_LT(waited, pc.ticks(6));
    EXPECT_GE(seen.idle_calls, 5u); // at least once after every tick
    EXPECT_EQ(seen.indos_in_idle, 1);
    EXPECT_EQ(seen.critical_byte_in_idle, 0);
    EXPECT_EQ(indos_after, 0);
    EXPECT_EQ(pc.dos().console_output(), GetParam().echoes ? "k" : "");
}

INSTANTIATE_TEST_SUITE_P(Functions, ConsoleInput,
                         ::testing::Values(InputCase{"ReadWithEcho01h", 0x01, true},
                                           InputCase{"RawInput07h", 0x07, false},
                                           InputCase{"InputWithoutEcho08h", 0x08, false}),
                         [](const auto& instance) { return std::string(instance.param.label); });

TEST(Console, BufferedInputTakesALineWithBackspace) {
    DosPc pc;
    std::string line;
    std::uint8_t count = 0;
    pc.run([&](Program& program) {
        for (std::uint8_t key : {'a', 'b', '\b', 'c', '\r'})
            pc.bios().type_key(key);
        program.data.buffer[0] = 10; // room for 9 characters and the CR
        program.call(0x0A00, 0, 0,
                     pc::near_offset(program.p, program.data_segment, program.data.buffer));
        count = static_cast<std::uint8_t>(program.data.buffer[1]);
        line.assign(program.data.buffer + 2, count + 1);
    });
    EXPECT_EQ(count, 2);
    EXPECT_EQ(line, "ac\r");
    EXPECT_EQ(pc.dos().console_output(), "ab\b \bc\r");
}

TEST(Console, AKeyWithoutAsciiCodeComesAsZeroThenItsScanCode) {
    DosPc pc;
    std::uint8_t first = 0xFF, second = 0;
    pc.run([&](Program& program) {
        pc.bios().type_key(0x00, 0x3B); // F1
        first = static_cast<std::uint8_t>(program.call(0x0700).ax);
        second = static_cast<std::uint8_t>(program.call(0x0700).ax);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0x3B);
}

TEST(Console, DirectInputDoesNotWait) {
    DosPc pc;
    DosResult none, some;
    pc.run([&](Program& program) {
        none = program.call(0x0600, 0, 0, 0x00FF);
        pc.bios().type_key('z');
        some = program.call(0x0600, 0, 0, 0x00FF);
    });
    EXPECT_NE(none.flags & pc::FLAG_ZERO, 0);
    EXPECT_EQ(none.ax & 0xFF, 0);
    EXPECT_EQ(some.flags & pc::FLAG_ZERO, 0);
    EXPECT_EQ(some.ax & 0xFF, 'z');
}

// How an INT 23h handler returns decides whether DOS ends the program: a plain RETF that
// leaves the flags on the stack with the carry set does (the shell's own handler), anything
// else lets the call go on to the next key.
struct BreakReturnCase {
    const char* label;
    bool shells; // the shell's handler, else one bound here
    pc::Return how;
    bool carry;
    bool ends;
};

class CtrlC : public ::testing::TestWithParam<BreakReturnCase> {};

const BreakReturnCase* break_case = nullptr;
pc::Return break_handler_as_asked(pc::Platform& p) {
    pc::Registers& r = p.registers();
    r.flags = static_cast<std::uint16_t>(break_case->carry ? r.flags | pc::FLAG_CARRY
                                                           : r.flags & ~pc::FLAG_CARRY);
    return break_case->how;
}

TEST_P(CtrlC, DuringAKeyWaitReachesInt23h) {
    const BreakReturnCase& c = GetParam();
    break_case = &c;
    constexpr pc::FarAddress HANDLER{0xC800, 0x0010};
    DosPc pc;
    pc.machine().bind(HANDLER, break_handler_as_asked, "break handler");
    DosResult key;
    dos::ExecResult ended = pc.run([&](Program& program) {
        if (!c.shells)
            pc.machine().set_vector(0x23, HANDLER);
        pc.type_later(pc.ticks(2), 0x03, 0x2E);
        pc.type_later(pc.ticks(4), 'x');
        key = program.call(0x0800);
    });
    EXPECT_EQ(pc.dos().console_output(), "^C\r\n");
    const auto exits = pc.machine().trace().events("exit");
    ASSERT_EQ(exits.size(), 1u);
    if (c.ends) {
        EXPECT_EQ(key.ax & 0xFF, 0x03) << "the call came back at the Ctrl-C";
        EXPECT_EQ(exits[0]["ended_by"], "break");
        const auto breaks = pc.machine().trace().events("break");
        ASSERT_EQ(breaks.size(), 1u);
        EXPECT_EQ(breaks[0]["program"], "TESTPROG");
    } else {
        EXPECT_EQ(key.ax & 0xFF, 'x');
        EXPECT_FALSE(exits[0].contains("ended_by"));
        EXPECT_TRUE(pc.machine().trace().events("break").empty());
    }
    EXPECT_EQ(ended.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, CtrlC,
    ::testing::Values(
        BreakReturnCase{"ShellsEndsTheProgram", true, pc::Return::far_return, true, true},
        BreakReturnCase{"FarReturnWithCarryEnds", false, pc::Return::far_return, true, true},
        BreakReturnCase{"FarReturnWithoutCarryGoesOn", false, pc::Return::far_return, false, false},
        BreakReturnCase{"IretGoesOn", false, pc::Return::normal, true, false},
        BreakReturnCase{"FarReturnTwoWithCarryGoesOn", false, pc::Return::keep_flags, true, false}),
    [](const auto& instance) { return std::string(instance.param.label); });

class CtrlBreak : public ::testing::TestWithParam<bool> {};

TEST_P(CtrlBreak, ReachesInt23hAtTheNextCallThatLooksForIt) {
    const bool break_on = GetParam();
    DosPc pc;
    std::uint32_t after_version = 0, after_status = 0;
    pc.run([&](Program& program) {
        program.hook(0x23, BREAK_HOOK);
        program.call(0x3301, 0, 0, break_on ? 1 : 0); // BREAK ON / OFF
        pc.dos().press_ctrl_break();
        program.call(0x3000);
        after_version = program.data.break_calls;
        program.call(0x0B00); // a console call always looks
        after_status = program.data.break_calls;
    });
    EXPECT_EQ(after_version, break_on ? 1u : 0u);
    EXPECT_EQ(after_status, 1u);
}

INSTANTIATE_TEST_SUITE_P(Setting, CtrlBreak, ::testing::Bool(), [](const auto& instance) {
    return instance.param ? "BreakOn" : "BreakOff";
});

} // namespace
