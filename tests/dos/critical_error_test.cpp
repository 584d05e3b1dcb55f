// Critical errors: a drive that does not answer reaches the program's INT 24h handler with
// DOS's registers, InDOS let down and the critical-error byte set; the answer decides the call,
// "fail" makes it return the function's error with extended error 83, and "abort" ends the
// program. The shell's own handler prompts on the console and reads the answer through DOS.
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

namespace {

using namespace dos_test;

constexpr std::uint8_t READ_DENY_NONE = 0x40;
constexpr const char* PROMPT = "Not ready reading drive F\r\nAbort, Retry, Fail?";

struct CriticalErrors : ::testing::Test {
    TempFolder folder;
    DosPc pc;
    CriticalErrors() {
        folder.write("user/msgs.dat", "MAILBOX");
        pc.dos().mount('F', folder.path());
    }
    // The program's handler answers `answer` when `hooked`, else the shell's handler serves.
    void prepare(Program& program, bool hooked, std::uint8_t answer) {
        const DosResult indos = program.call(0x3400);
        program.data.indos = pc::FarAddress{indos.es, indos.bx};
        program.data.critical_answer = answer;
        if (hooked)
            program.hook(0x24, CRITICAL_HOOK);
    }
};

class CriticalErrorHandlers : public CriticalErrors, public ::testing::WithParamInterface<bool> {};

TEST_P(CriticalErrorHandlers, FailMakesTheOpenReturnAccessDeniedWithExtendedError83) {
    const bool hooked = GetParam();
    pc.dos().inject_critical_error('F', 1);
    DosResult opened, extended, next;
    ProgramData seen{};
    pc.run([&](Program& program) {
        prepare(program, hooked, 3);
        if (!hooked)
            pc.type_later(pc.ticks(3), 'f'); // the user answers the prompt
        opened = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE);
        extended = program.call(0x5900);
        next = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE);
        seen = program.data;
    });
    EXPECT_TRUE(opened.carry);
    EXPECT_EQ(opened.ax, 5);
    EXPECT_EQ(extended.ax, 83);
    EXPECT_FALSE(next.carry); // the injected error was for one call only
    EXPECT_EQ(pc.dos().console_output(), hooked ? "" : std::string(PROMPT) + "F\r\n");
    if (hooked) {
        EXPECT_EQ(seen.critical_calls, 1u);
        EXPECT_EQ(seen.critical_ah & 0x80, 0);    // a disk error
        EXPECT_EQ(seen.critical_ah & 0x01, 0);    // while reading
        EXPECT_EQ(seen.critical_al, 'F' - 'A');   // the drive
        EXPECT_EQ(seen.critical_di & 0xFF, 0x02); // drive not ready
        EXPECT_EQ(seen.indos_in_critical, 0);
        EXPECT_EQ(seen.critical_byte_in_critical, 1);
        EXPECT_TRUE(pc.dos().console_output().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Handlers, CriticalErrorHandlers, ::testing::Bool(),
                         [](const auto& instance) { return instance.param ? "Hooked" : "Shells"; });

struct AnswerCase {
    const char* label;
    std::uint8_t answer;
    std::uint32_t injected;
    bool fails;
    std::uint32_t handler_calls;
};

class CriticalErrorAnswers : public CriticalErrors,
                             public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CriticalErrorAnswers, DecideTheCall) {
    const AnswerCase& c = GetParam();
    pc.dos().inject_critical_error('F', c.injected);
    DosResult opened;
    ProgramData seen{};
    pc.run([&](Program& program) {
        prepare(program, true, c.answer);
        opened = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE);
        seen = program.data;
    });
    EXPECT_EQ(opened.carry, c.fails);
    EXPECT_EQ(opened.ax, 5) << (c.fails ? "access denied" : "the first file handle");
    EXPECT_EQ(seen.critical_calls, c.handler_calls);
    EXPECT_EQ(pc.machine().trace().events("critical_error").size(), c.handler_calls);
    const auto aborts = pc.machine().trace().events("abort");
    EXPECT_EQ(aborts.size(), c.answer == 2 ? 1u : 0u);
    const auto exits = pc.machine().trace().events("exit");
    ASSERT_EQ(exits.size(), 1u);
    if (!aborts.empty()) {
        EXPECT_EQ(aborts[0]["program"], "TESTPROG");
        EXPECT_EQ(exits[0]["ended_by"], "critical_error");
    } else {
        EXPECT_FALSE(exits[0].contains("ended_by"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CriticalErrorAnswers,
                         ::testing::Values(AnswerCase{"RetryTriesTheDriveAgain", 1, 2, false, 2},
                                           // F: is a network drive, and DOS 3.30 fails it
                                           AnswerCase{"IgnoreIsFailOnANetworkDrive", 0, 1, true, 1},
                                           AnswerCase{"FailFails", 3, 1, true, 1},
                                           AnswerCase{"AbortEndsTheProgram", 2, 1, true, 1},
                                           AnswerCase{"AnUnknownAnswerIsFail", 7, 1, true, 1}),
                         [](const auto& instance) { return std::string(instance.param.label); });

TEST_F(CriticalErrors, AReadMeetsThemToo) {
    DosResult read, extended;
    pc.run([&](Program& program) {
        prepare(program, true, 3);
        const std::uint16_t handle = program.open("F:\\USER\\MSGS.DAT", READ_DENY_NONE).ax;
        pc.dos().inject_critical_error('F', 1);
        read = program.read(handle, 4);
        extended = program.call(0x5900);
    });
    EXPECT_TRUE(read.carry);
    EXPECT_EQ(read.ax, 5);
    EXPECT_EQ(extended.ax, 83);
}

TEST_F(CriticalErrors, ADiskErrorOnALocalDriveBecomesOne) {
    // A disk BIOS whose drive never answers.
    int disk_calls = 0;
    const pc::FarAddress disk{0xF000, 0xEC59};
    machine::Machine& m = pc.machine();
    m.bind_host(
        disk,
        [&] {
            ++disk_calls;
            pc::Registers& r = m.registers();
            r.set_ah(0x80); // time-out
            r.flags = static_cast<std::uint16_t>(r.flags | pc::FLAG_CARRY);
            return pc::Return::keep_flags;
        },
        "test disk");
    m.set_vector(0x13, disk);
    pc.dos().mount('C', folder.path(), dos::MountOptions{.disk_bios = true});
    DosResult opened;
    ProgramData seen{};
    pc.run([&](Program& program) {
        prepare(program, true, 3);
        opened = program.open("C:\\USER\\MSGS.DAT", READ_DENY_NONE);
        seen = program.data;
    });
    EXPECT_EQ(disk_calls, 1);
    EXPECT_TRUE(opened.carry);
    EXPECT_EQ(seen.critical_calls, 1u);
    EXPECT_EQ(seen.critical_al, 'C' - 'A');
    EXPECT_EQ(seen.critical_di & 0xFF, 0x02);
}

} // namespace
