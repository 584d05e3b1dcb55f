// The fault detectors DOS runs: a DOS entered while busy other than from its idle call, DOS
// called from inside a disk BIOS call, and a program storing outside its own memory.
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
    dos_data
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
        }
        const std::uint8_t before = program.p.peek8(at);
        program.p.poke8(at, before); // the value does not matter, the place does
    });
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
                      WriteCase{"DosData", Target::dos_data, true}),
    [](const auto& instance) { return std::string(instance.param.label); });

} // namespace
