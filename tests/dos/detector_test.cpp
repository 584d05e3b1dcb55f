// The fault detectors DOS runs: a DOS entered while busy other than from its idle call or
// inside a critical error, DOS called from inside a disk BIOS call, a program storing, pushing
// or having DOS write outside its own memory, memory freed under a vector, a handler that
// hands DOS back other registers, and DOS ending a program from inside a resident routine.
#include "dos/layout.h"
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

namespace {

using namespace dos_test;

bool reported(machine::Machine& m, const std::string& what) {
    for (const std::string& report : m.faults().reports())
        if (report.find(what) != std::string::npos)
            return true;
    return false;
}

enum class Hook : std::uint8_t { timer, idle };
enum class Foreground : std::uint8_t { slow_read, held_busy, key_wait, computing };

struct ReentryCase {
    const char* label;
    Hook hook;
    std::uint8_t function; // what the hook calls DOS for
    Foreground foreground;
    bool fault;
};

class Reentry : public ::testing::TestWithParam<ReentryCase> {};

TEST_P(Reentry, IsReportedUnlessDosAllowsIt) {
    const ReentryCase& c = GetParam();
    TempFolder folder;
    folder.write("data.bin", "DATA");
    DosPc pc;
    pc.dos().mount('S', folder.path(), dos::MountOptions{.latency_ms = 300});
    std::uint32_t hook_runs = 0;
    pc.run([&](Program& program) {
        const DosResult indos = program.call(0x3400);
        program.data.indos = pc::FarAddress{indos.es, indos.bx};
        const std::uint8_t vector = c.hook == Hook::timer ? 0x08 : 0x28;
        if (c.hook == Hook::timer)
            program.data.timer_calls_dos = c.function;
        else
            program.data.idle_calls_dos = c.function;
        program.hook(vector, c.hook == Hook::timer ? TIMER_HOOK : IDLE_HOOK);
        switch (c.foreground) {
        case Foreground::slow_read:
            program.read(program.open("S:\\DATA.BIN", 0x40).ax, 4);
            break;
        case Foreground::held_busy:
            pc.dos().hold_busy(pc.ticks(3));
            break;
        case Foreground::key_wait:
            pc.type_later(pc.ticks(3), 'k');
            program.call(0x0800);
            break;
        case Foreground::computing:
            for (std::uint64_t i = 0; i < pc.ticks(3); ++i)
                program.p.in8(0x61);
            break;
        }
        program.unhook(vector);
        hook_runs = c.hook == Hook::timer ? program.data.ticks : program.data.idle_calls;
    });
    EXPECT_GT(hook_runs, 0u);
    if (c.fault)
        pc.expect_faults();
    EXPECT_EQ(reported(pc.machine(), "DOS entered while busy"), c.fault);
    EXPECT_EQ(pc.machine().faults().any(), c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reentry,
    ::testing::Values(
        ReentryCase{"TimerDuringASlowRead", Hook::timer, 0x2A, Foreground::slow_read, true},
        ReentryCase{"TimerWhileHeldBusy", Hook::timer, 0x2A, Foreground::held_busy, true},
        ReentryCase{"TimerDuringAKeyWait", Hook::timer, 0x2A, Foreground::key_wait, true},
        ReentryCase{"TimerWhileTheForegroundComputes", Hook::timer, 0x2A, Foreground::computing,
                    false},
        // 51h is served without touching InDOS: the way a resident program switches PSPs
        ReentryCase{"TimerAskingForThePspDuringARead", Hook::timer, 0x51, Foreground::slow_read,
                    false},
        ReentryCase{"IdleInterruptCallingAFileEraFunction", Hook::idle, 0x2A, Foreground::key_wait,
                    false},
        ReentryCase{"IdleInterruptCallingAConsoleFunction", Hook::idle, 0x02, Foreground::key_wait,
                    true}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(Detectors, DosCalledFromInsideADiskBiosCallIsReported) {
    DosPc pc;
    machine::Machine& m = pc.machine();
    bool in_disk = false;
    pc.dos().set_disk_call_probe([&] { return in_disk; });
    // A disk BIOS that waits for its drive with interrupts enabled.
    const pc::FarAddress disk{0xF000, 0xEC59};
    m.bind_host(
        disk,
        [&] {
            in_disk = true;
            m.enable_interrupts();
            m.run_for(pc.ticks(2));
            in_disk = false;
            return pc::Return::normal;
        },
        "test disk");
    m.set_vector(0x13, disk);
    pc.run([&](Program& program) {
        program.data.timer_calls_dos = 0x2A;
        program.hook(0x08, TIMER_HOOK);
        program.p.interrupt(0x13);
        program.unhook(0x08);
    });
    pc.expect_faults();
    EXPECT_TRUE(reported(m, "DOS called from inside a disk BIOS call"));
    EXPECT_FALSE(reported(m, "DOS entered while busy"));
}

enum class Target : std::uint8_t {
    own_data,
    allocated_block,
    vector_table,
    text_memory,
    other_programs_block,
    own_mcb,
    dos_data,
    bios_data_area
};

struct WriteCase {
    const char* label;
    Target target;
    bool fault;
};

class Writes : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Writes, OutsideTheProgramsOwnMemoryAreReported) {
    DosPc pc;
    // Another program stays resident first.
    const dos::ExecResult other =
        pc.run([](Program& program) { program.call(0x3100, 0, 0, IMAGE_PARAGRAPHS); }, "OTHER");
    ASSERT_TRUE(other.resident);
    pc.run([&](Program& program) {
        pc::FarAddress at;
        switch (GetParam().target) {
        case Target::own_data:
            at = pc::FarAddress{program.data_segment, 0x0200};
            break;
        case Target::allocated_block:
            program.resize_own_block(IMAGE_PARAGRAPHS);
            at = pc::FarAddress{program.call(0x4800, 0x10).ax, 0x0000};
            break;
        case Target::vector_table:
            at = pc::FarAddress{0x0000, 0x0180};
            break;
        case Target::text_memory:
            at = pc::FarAddress{0xB800, 0x0000};
            break;
        case Target::other_programs_block:
            at = pc::FarAddress{
                static_cast<std::uint16_t>(other.psp_segment + 0x10 + CODE_BYTES / 16), 0x0200};
            break;
        case Target::own_mcb:
            at = pc::FarAddress{static_cast<std::uint16_t>(program.psp - 1), 0x0003};
            break;
        case Target::dos_data:
            at = dos::layout::INDOS_BYTE;
            break;
        case Target::bios_data_area:
            at = pc::FarAddress{0x0040, 0x0017}; // the keyboard flags
            break;
        }
        const std::uint8_t before = program.p.peek8(at);
        program.p.poke8(at, before); // the value does not matter, the place does
    });
    if (GetParam().fault)
        pc.expect_faults();
    EXPECT_EQ(reported(pc.machine(), "wrote outside its memory"), GetParam().fault);
    EXPECT_EQ(pc.machine().faults().any(), GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Writes,
    ::testing::Values(WriteCase{"OwnData", Target::own_data, false},
                      WriteCase{"ABlockItAllocated", Target::allocated_block, false},
                      WriteCase{"TheVectorTable", Target::vector_table, false},
                      WriteCase{"TextMemory", Target::text_memory, false},
                      WriteCase{"AnotherProgramsBlock", Target::other_programs_block, true},
                      WriteCase{"ItsOwnMcb", Target::own_mcb, true},
                      WriteCase{"DosData", Target::dos_data, true},
                      WriteCase{"TheBiosDataArea", Target::bios_data_area, false}),
    [](const auto& instance) { return std::string(instance.param.label); });

// --- memory that is not the program's own, or no longer anybody's ---------------------------

TEST(MemoryDetectors, NearDataInMemoryDosHasTakenBackIsReported) {
    // A resident program that keeps its PSP and code but not its data, whose timer hook then
    // reaches for that data.
    DosPc pc;
    pc.run(
        [](Program& program) {
            program.hook(0x08, TIMER_HOOK);
            program.call(0x3100, 0, 0, 0x10 + CODE_BYTES / 16);
        },
        "SHORT");
    pc.machine().run_for(pc.ticks(2));
    pc.expect_faults();
    EXPECT_TRUE(reported(pc.machine(), "as its own data (memory that is not its own)"))
        << pc.machine().faults().summary();
}

struct StackCase {
    const char* label;
    bool freed;             // SS on a block that was freed, else on the program's own PSP
    std::uint16_t ss_below; // paragraphs below that
    std::uint16_t sp;
    const char* report; // nullptr: allowed
};

class Pushes : public ::testing::TestWithParam<StackCase> {};

TEST_P(Pushes, StayInTheBlockThatHoldsTheStack) {
    const StackCase& c = GetParam();
    DosPc pc;
    pc.run([&](Program& program) {
        program.resize_own_block(IMAGE_PARAGRAPHS);
        std::uint16_t segment = program.psp;
        if (c.freed) {
            segment = program.call(0x4800, 0x10).ax;
            program.p.registers().es = segment;
            program.call(0x4900);
        }
        pc::Registers& r = program.p.registers();
        const pc::Registers saved = r;
        r.ss = static_cast<std::uint16_t>(segment - c.ss_below);
        r.sp = c.sp;
        program.p.push(0x1234);
        r = saved;
    });
    if (c.report != nullptr) {
        pc.expect_faults();
        EXPECT_TRUE(reported(pc.machine(), c.report)) << pc.machine().faults().summary();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, Pushes,
    ::testing::Values(StackCase{"InsideItsBlock", false, 0, 0x0100, nullptr},
                      StackCase{"OntoFreedMemory", true, 0, 0x0100,
                                "onto a stack in memory that DOS has taken back"},
                      // The top word of the block's first paragraph, then below it.
                      StackCase{"OutOfTheBlocksStart", false, 0x10, 0x0101,
                                "runs out of the memory block that holds the stack"},
                      StackCase{"WrappingSp", false, 0, 0x0000, "push wrapped SP around"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(MemoryDetectors, DosReadingIntoAnotherProgramsMemoryIsReported) {
    TempFolder folder;
    folder.write("data.bin", "DATA");
    DosPc pc;
    pc.dos().mount('S', folder.path());
    const dos::ExecResult other =
        pc.run([](Program& program) { program.call(0x3100, 0, 0, IMAGE_PARAGRAPHS); }, "OTHER");
    DosResult own_read;
    pc.run([&](Program& program) {
        const std::uint16_t handle = program.open("S:\\DATA.BIN", 0x40).ax;
        own_read = program.read(handle, 2);
        EXPECT_FALSE(pc.machine().faults().any()) << pc.machine().faults().summary();
        pc::Registers& r = program.p.registers();
        r.ax = 0x3F00;
        r.bx = handle;
        r.cx = 2;
        r.ds = static_cast<std::uint16_t>(other.psp_segment + 0x10 + CODE_BYTES / 16);
        r.dx = 0x0200;
        program.p.interrupt(0x21);
        program.close(handle);
    });
    EXPECT_EQ(own_read.ax, 2);
    pc.expect_faults();
    EXPECT_TRUE(reported(pc.machine(), "DOS wrote 2 bytes for TESTPROG (function 3Fh) at"))
        << pc.machine().faults().summary();
}

TEST(MemoryDetectors, FreeingMemoryAVectorPointsIntoIsReportedAtTheFree) {
    DosPc pc;
    // The program hooks the user timer and ends without giving it back.
    pc.run([](Program& program) { program.hook(0x1C, TERMINATE_HOOK); });
    pc.expect_faults();
    EXPECT_TRUE(reported(pc.machine(), "freed while vector 1Ch still points into it"))
        << pc.machine().faults().summary();
}

// --- handlers that DOS issues ------------------------------------------------------------------

constexpr pc::FarAddress ROM_HANDLER{0xC800, 0x0010};

pc::Return idle_handler_changing_cx(pc::Platform& p) {
    p.registers().cx = 0xBEEF;
    return pc::Return::normal;
}

TEST(HandlerDetectors, AnIdleHandlerThatChangesARegisterIsReported) {
    DosPc pc;
    pc.machine().bind(ROM_HANDLER, idle_handler_changing_cx, "idle handler");
    pc.run([&](Program& program) {
        const pc::FarAddress previous = program.get_vector(0x28);
        pc.machine().set_vector(0x28, ROM_HANDLER);
        pc.type_later(pc.ticks(1), 'k');
        program.call(0x0800);
        pc.machine().set_vector(0x28, previous);
    });
    pc.expect_faults();
    EXPECT_TRUE(reported(pc.machine(), "INT 28h handler returned to DOS with CX"))
        << pc.machine().faults().summary();
}

// A critical-error handler that waits for its answer through DOS, as one that asks the user
// does.
pc::Return critical_handler_reading_a_key(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const pc::Registers entry = r;
    r.ax = 0x0800;
    p.interrupt(0x21);
    r = entry;
    r.set_al(3); // fail
    return pc::Return::normal;
}

TEST(CriticalErrorDetectors, NoIdleInterruptWhileTheHandlerWaitsForItsKey) {
    TempFolder folder;
    folder.write("data.bin", "DATA");
    DosPc pc;
    pc.dos().mount('S', folder.path());
    pc.machine().bind(ROM_HANDLER, critical_handler_reading_a_key, "critical handler");
    std::uint32_t idle_calls = 0;
    DosResult opened;
    pc.run([&](Program& program) {
        const DosResult indos = program.call(0x3400);
        program.data.indos = pc::FarAddress{indos.es, indos.bx};
        program.hook(0x28, IDLE_HOOK);
        pc.machine().set_vector(0x24, ROM_HANDLER);
        pc.dos().inject_critical_error('S', 1);
        pc.type_later(pc.ticks(5), 'f');
        opened = program.open("S:\\DATA.BIN", 0x40);
        idle_calls = program.data.idle_calls;
        program.unhook(0x28);
    });
    EXPECT_TRUE(opened.carry);
    EXPECT_EQ(idle_calls, 0u);
}

TEST(CriticalErrorDetectors, ATimerHookCallingDosWhileTheShellAsksIsReported) {
    // The shell's handler lets InDOS down to 0 between its console calls; only the
    // critical-error byte tells a resident program that DOS is not free.
    TempFolder folder;
    folder.write("data.bin", "DATA");
    DosPc pc;
    pc.dos().mount('S', folder.path());
    pc.run([&](Program& program) {
        program.data.timer_calls_dos = 0x2A;
        program.hook(0x08, TIMER_HOOK);
        pc.dos().inject_critical_error('S', 1);
        pc.type_later(pc.ticks(3), 'f');
        program.open("S:\\DATA.BIN", 0x40);
        program.unhook(0x08);
    });
    pc.expect_faults();
    EXPECT_TRUE(reported(pc.machine(), "function 2Ah inside a critical error by TESTPROG"))
        << pc.machine().faults().summary();
}

TEST(EndDetectors, ACtrlBreakMetInsideAResidentRoutineIsReported) {
    // A resident timer hook asks DOS for the console status, which looks for Ctrl-C; the
    // shell's INT 23h handler asks to end the program, which would be whichever is current.
    DosPc pc;
    pc.run(
        [](Program& program) {
            program.data.timer_calls_dos = 0x0B;
            program.hook(0x08, TIMER_HOOK);
            program.call(0x3100, 0, 0, IMAGE_PARAGRAPHS);
        },
        "RESIDENT");
    pc.dos().press_ctrl_break();
    pc.machine().run_for(pc.ticks(2));
    pc.expect_faults();
    EXPECT_TRUE(reported(pc.machine(), "because of a Ctrl-Break met inside a routine of the "
                                       "resident RESIDENT"))
        << pc.machine().faults().summary();
}

} // namespace
