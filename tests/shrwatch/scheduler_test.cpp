// When the watcher may poll: only where DOS may be called, never inside a disk call or
// another interrupt's service, in its own context, with Ctrl-Break and critical errors tamed.
#include "tests/support/shrwatch_rig.h"

#include "machine/bios_data_area.h"

#include <gtest/gtest.h>

namespace shrwatch_test {

using test_support::Rig;
using test_support::write_mailbox;

namespace {

struct Scheduler : ::testing::Test {
    Scheduler() {
        write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
        rig.start();
        rig.wait_ticks(2);
        rig.wait_for_runs_ended(1); // the first poll
        // The period is counted from the poll's end: ticks during a poll are not counted.
        poll_ticks = rig.worker_end_ticks().at(0) - rig.worker_ticks().at(0);
        poll_due_at = rig.worker_end_ticks().at(0) + 1000;
    }
    std::uint64_t ticks_now() { return rig.machine().ticks_since_boot(); }
    void run_to_tick(std::uint64_t tick) {
        rig.ws().foreground().run_until(tick * machine::Machine::TICK_CYCLES + 1);
    }
    Rig rig;
    std::uint64_t poll_due_at = 0;
    // How many ticks a poll of the mailbox spans at the drive's latency.
    std::uint64_t poll_ticks = 0;
};

TEST_F(Scheduler, PollsFromTheIdleInterruptWhileTheForegroundWaitsForAKey) {
    run_to_tick(poll_due_at + 1);
    auto ticks = rig.worker_ticks();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[1], poll_due_at);
}

TEST_F(Scheduler, TheForegroundsOwnIdleCallsWithInDosAtZeroAreMetSafely) {
    write_mailbox(rig.dirs, 2, 2, "SECOND", 0, "");
    run_to_tick(poll_due_at - 5);
    // The foreground calls INT 28h itself, four times a tick, through the poll and its banner.
    rig.ws().foreground().idle(300 * machine::Machine::TICK_CYCLES);
    auto ticks = rig.worker_ticks();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_GE(ticks[1], poll_due_at);
    EXPECT_LE(ticks[1], poll_due_at + 1);
    EXPECT_TRUE(rig.row_started_with("* * * SECOND has sent you new mail * * *"));
}

TEST_F(Scheduler, NoPollWhileDosIsBusyOutsideItsIdleCall) {
    run_to_tick(poll_due_at - 10);
    const std::uint64_t busy_ticks = 50;
    rig.ws().foreground().hold_dos_busy(busy_ticks * machine::Machine::TICK_CYCLES);
    const std::uint64_t busy_until = ticks_now();
    EXPECT_EQ(rig.worker_ticks().size(), 1u);
    run_to_tick(busy_until + 2);
    auto ticks = rig.worker_ticks();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_GE(ticks[1], busy_until);
}

TEST_F(Scheduler, NoPollDuringADiskCallButTheTicksStillCount) {
    run_to_tick(poll_due_at - 10);
    rig.ws().foreground().use_disk(40 * machine::Machine::TICK_CYCLES);
    const std::uint64_t disk_until = ticks_now();
    EXPECT_EQ(rig.worker_ticks().size(), 1u);
    // Computing without DOS: the timer runs the poll at its next tick, since it was due.
    rig.ws().foreground().compute(3 * machine::Machine::TICK_CYCLES);
    auto ticks = rig.worker_ticks();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_LE(ticks[1], disk_until + 2);
}

// A device interrupt whose handler runs with interrupts enabled for a few ticks before it
// sends its end of interrupt.
pc::Return slow_device_handler(pc::Platform& p) {
    p.enable_interrupts();
    for (int i = 0; i < 3 * 65536; ++i)
        p.in8(0x60);
    p.out8(0x20, 0x20);
    return pc::Return::normal;
}

TEST_F(Scheduler, TimerDoesNotPollWhileAnotherInterruptIsInService) {
    constexpr pc::FarAddress DEVICE_HANDLER{0x9000, 0x0010};
    rig.machine().bind(DEVICE_HANDLER, slow_device_handler, "device");
    rig.machine().set_vector(0x09, DEVICE_HANDLER);
    run_to_tick(poll_due_at - 2);
    rig.machine().schedule((poll_due_at - 1) * machine::Machine::TICK_CYCLES + 100,
                           [this] { rig.machine().pic().raise(1); });
    // The foreground computes, so only the timer can start the poll.
    rig.ws().foreground().compute(8 * machine::Machine::TICK_CYCLES);
    auto ticks = rig.worker_ticks();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_GE(ticks[1], poll_due_at + 2); // not while the device handler was in service
}

TEST_F(Scheduler, TicksDuringAPollAreNotCounted) {
    write_mailbox(rig.dirs, 2, 2, "SECOND", 0, "");
    run_to_tick(poll_due_at + 200); // the poll shows a banner of about 140 ticks
    auto banner_rows = rig.events("row");
    ASSERT_FALSE(banner_rows.empty());
    const std::uint64_t banner_end = banner_rows.back()["tick"];
    run_to_tick(banner_end + 1005);
    auto ticks = rig.worker_ticks();
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_GE(ticks[2], banner_end + 999);
    EXPECT_LE(ticks[2], banner_end + 1001);
}

TEST_F(Scheduler, CtrlBreakDuringAPollIsIgnored) {
    write_mailbox(rig.dirs, 2, 2, "SECOND", 0, "");
    // During the banner of the next poll.
    rig.machine().schedule((poll_due_at + 30) * machine::Machine::TICK_CYCLES,
                           [this] { rig.ws().dos().press_ctrl_break(); });
    run_to_tick(poll_due_at + 200);
    EXPECT_TRUE(rig.row_started_with("* * * SECOND has sent you new mail * * *"));
    EXPECT_TRUE(rig.events("break").empty());
}

TEST_F(Scheduler, CriticalErrorDuringAPollFailsTheCallWithoutAPrompt) {
    rig.ws().dos().inject_critical_error('F', 1);
    run_to_tick(poll_due_at + 2);
    rig.wait_for_runs_ended(2);
    rig.ws().dos().inject_critical_error('F', 1);
    run_to_tick(rig.worker_end_ticks().at(1) + 1002 + poll_ticks);
    EXPECT_EQ(rig.ws().dos().console_output(), "RIZOR is now active ");
    EXPECT_TRUE(rig.row_started_with("* * * You cannot receive Alerts"));
}

// Sees every DOS call before DOS does, as a program hooked into INT 21h would.
struct CallWitness {
    pc::FarAddress previous;
    std::uint16_t opens = 0;
    std::uint16_t ss_at_open = 0;
    std::uint16_t psp_at_open = 0;
    pc::FarAddress dta_at_open;
    dos::Dos* dos = nullptr;
};
CallWitness witness;

pc::Return witnessing_int21(pc::Platform& p) {
    pc::Registers& r = p.registers();
    // Chained with interrupts enabled, as the caller had them: DOS hands back the flags it
    // was given, and RETF 2 passes them on.
    p.enable_interrupts();
    if (r.ah() == 0x3D) {
        ++witness.opens;
        witness.ss_at_open = r.ss;
        witness.psp_at_open = witness.dos->current_psp();
        const pc::Registers saved = r;
        r.ax = 0x2F00;
        p.call_as_interrupt(witness.previous);
        witness.dta_at_open = pc::FarAddress{r.es, r.bx};
        r = saved;
    }
    p.call_as_interrupt(witness.previous);
    return pc::Return::keep_flags;
}

TEST_F(Scheduler, PollRunsOnItsOwnStackPspAndTransferArea) {
    constexpr pc::FarAddress WITNESS{0x9100, 0x0010};
    witness = CallWitness{};
    witness.dos = &rig.ws().dos();
    witness.previous = rig.machine().vector(0x21);
    rig.machine().bind(WITNESS, witnessing_int21, "witness");
    rig.machine().set_vector(0x21, WITNESS);
    run_to_tick(poll_due_at + 2);
    ASSERT_GE(witness.opens, 1);
    const std::uint16_t psp = rig.psp();
    EXPECT_EQ(witness.psp_at_open, psp);
    EXPECT_EQ(witness.dta_at_open, (pc::FarAddress{psp, 0x80}));
    // The stack is in SHRWATCH's own block, above its PSP and code.
    EXPECT_GT(witness.ss_at_open, psp);
    const std::uint16_t block_end = rig.machine().memory().read16(pc::FarAddress{psp, 2});
    EXPECT_LT(witness.ss_at_open, block_end);
    // And the interrupted program got its own PSP back.
    EXPECT_EQ(rig.ws().dos().current_psp(), rig.ws().dos().shell_psp());
}

TEST_F(Scheduler, DueCountKeepsClimbingWhileRefused) {
    // Held busy for long past the due moment, the count runs on, and one poll follows.
    run_to_tick(poll_due_at - 1);
    rig.ws().foreground().hold_dos_busy(300 * machine::Machine::TICK_CYCLES);
    rig.wait_ticks(5);
    EXPECT_EQ(rig.worker_ticks().size(), 2u);
}

} // namespace
} // namespace shrwatch_test

namespace shrwatch_test {
namespace {

// Refused for more than 32767 ticks in a row, the 16-bit count turns negative and no poll
// runs until it has climbed back to 1000.
TEST(SchedulerCount, WrapsNegativeWhenRefusedForTooLong) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    rig.wait_ticks(2);
    rig.ws().foreground().hold_dos_busy(34000 * machine::Machine::TICK_CYCLES);
    const std::size_t runs_before = rig.worker_ticks().size();
    rig.wait_ticks(100);
    EXPECT_EQ(rig.worker_ticks().size(), runs_before);
}

} // namespace
} // namespace shrwatch_test
