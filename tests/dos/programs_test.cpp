// DOS's account of its programs on its own: who is current, who may end and how, what
// function 4Dh then reports, and an end DOS makes of the foreground.
#include "dos/programs.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint16_t SHELL = 0x0100;
constexpr std::uint16_t PROGRAM = 0x0200;
constexpr std::uint16_t CHILD = 0x0300;

dos::Programs with_shell() {
    dos::Programs programs;
    programs.start_shell(SHELL);
    return programs;
}

TEST(Programs, TheShellIsCurrentAndNamedAndNoOtherPspHasAName) {
    dos::Programs programs = with_shell();
    EXPECT_EQ(programs.shell_psp(), SHELL);
    EXPECT_EQ(programs.current_psp(), SHELL);
    EXPECT_EQ(programs.name(SHELL), "SHELL");
    EXPECT_EQ(programs.name(PROGRAM), "");
    programs.set_name(PROGRAM, "TESTPROG");
    EXPECT_EQ(programs.name(PROGRAM), "TESTPROG");
    programs.forget(PROGRAM);
    EXPECT_EQ(programs.name(PROGRAM), "");
}

TEST(Programs, NestedProgramsComeBackInnermostFirst) {
    dos::Programs programs = with_shell();
    programs.begin(PROGRAM, 1);
    programs.begin(CHILD, 4);
    EXPECT_TRUE(programs.running(PROGRAM));
    EXPECT_TRUE(programs.running(CHILD));
    EXPECT_EQ(programs.finish().psp, CHILD);
    EXPECT_FALSE(programs.running(CHILD));
    EXPECT_EQ(programs.finish().psp, PROGRAM);
    EXPECT_FALSE(programs.running(PROGRAM));
    // Nothing left to come back: an empty account, not a crash.
    EXPECT_EQ(programs.finish().psp, 0);
}

struct RefusalCase {
    const char* name;
    bool start;
    std::uint16_t current;
    bool ended_already;
    const char* refusal; // nullptr: the end is taken
};

class ProgramEndAsked : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ProgramEndAsked, IsTakenOnlyFromTheRunningProgramOnce) {
    const RefusalCase& c = GetParam();
    dos::Programs programs = with_shell();
    if (c.start)
        programs.begin(PROGRAM, 3);
    programs.set_current_psp(c.current);
    if (c.ended_already)
        programs.end_as_asked(0, false, 0);
    const char* refusal = programs.end_refusal();
    if (c.refusal == nullptr) {
        EXPECT_EQ(refusal, nullptr);
        EXPECT_EQ(programs.end_as_asked(7, true, 0x40), 3);
        const dos::Execution done = programs.finish();
        EXPECT_TRUE(done.ended);
        EXPECT_EQ(done.exit_code, 7);
        EXPECT_TRUE(done.resident);
        EXPECT_EQ(done.keep_paragraphs, 0x40);
    } else {
        ASSERT_NE(refusal, nullptr);
        EXPECT_STREQ(refusal, c.refusal);
        EXPECT_EQ(programs.end_as_asked(7, true, 0x40), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramEndAsked,
                         ::testing::Values(RefusalCase{"Running", true, PROGRAM, false, nullptr},
                                           RefusalCase{"NothingRuns", false, SHELL, false,
                                                       "which is not the running program"},
                                           RefusalCase{"AnotherPspIsCurrent", true, CHILD, false,
                                                       "which is not the running program"},
                                           RefusalCase{"EndedAlready", true, PROGRAM, true,
                                                       "which has ended already"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct DosEndCase {
    const char* name;
    bool start;
    std::uint16_t current;
    dos::DosEnd end;
};

class ProgramEndByDos : public ::testing::TestWithParam<DosEndCase> {};

TEST_P(ProgramEndByDos, EndsTheRunningProgramOrTheForegroundElseNothing) {
    const DosEndCase& c = GetParam();
    dos::Programs programs = with_shell();
    if (c.start)
        programs.begin(PROGRAM, 1);
    programs.set_current_psp(c.current);
    EXPECT_EQ(programs.end_by_dos(dos::EndCause::critical_error), c.end);
    const auto foreground = programs.take_foreground_end();
    EXPECT_EQ(foreground.has_value(), c.end == dos::DosEnd::foreground);
    EXPECT_EQ(programs.take_foreground_end(), std::nullopt); // told once
    if (c.start) {
        const dos::Execution done = programs.finish();
        EXPECT_EQ(done.ended, c.end == dos::DosEnd::program);
        EXPECT_EQ(done.cause.has_value(), c.end == dos::DosEnd::program);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramEndByDos,
    ::testing::Values(DosEndCase{"Running", true, PROGRAM, dos::DosEnd::program},
                      DosEndCase{"Foreground", false, SHELL, dos::DosEnd::foreground},
                      // a resident program made its own PSP current from an interrupt
                      DosEndCase{"SwitchedPsp", false, CHILD, dos::DosEnd::refused},
                      DosEndCase{"ShellWhileAProgramRuns", true, SHELL, dos::DosEnd::refused}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct ReturnCodeCase {
    const char* name;
    dos::Execution done;
    std::uint16_t word;
};

class ProgramReturnCode : public ::testing::TestWithParam<ReturnCodeCase> {};

TEST_P(ProgramReturnCode, SaysTheCodeAndHowItEndedOnce) {
    dos::Programs programs = with_shell();
    programs.note_return_code(GetParam().done);
    EXPECT_EQ(programs.take_return_code(), GetParam().word);
    EXPECT_EQ(programs.take_return_code(), 0);
}

dos::Execution ended(std::uint8_t code, bool resident, std::optional<dos::EndCause> cause) {
    dos::Execution done;
    done.psp = PROGRAM;
    done.ended = true;
    done.exit_code = code;
    done.resident = resident;
    done.cause = cause;
    return done;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramReturnCode,
    ::testing::Values(
        ReturnCodeCase{"Normal", ended(5, false, std::nullopt), 0x0005},
        ReturnCodeCase{"Resident", ended(1, true, std::nullopt), 0x0301},
        ReturnCodeCase{"CtrlBreak", ended(0, false, dos::EndCause::ctrl_break), 0x0100},
        ReturnCodeCase{"CriticalError", ended(0, false, dos::EndCause::critical_error), 0x0200}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
