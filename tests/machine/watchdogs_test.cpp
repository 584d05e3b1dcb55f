// The watchdogs on their own: when re-reads of memory poll and when skipping them is
// hopeless, code that runs without virtual time advancing, interrupts disabled for longer
// than a tick, and a loop polling a port that no device answers. What each reports is what a
// test of a program reads in the fault log.
#include "machine/clock.h"
#include "machine/faults.h"
#include "machine/halt.h"
#include "machine/trace.h"
#include "machine/watchdogs.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using machine::Clock;
using machine::Watchdogs;

struct WatchdogsTest : ::testing::Test {
    machine::Trace trace;
    machine::FaultLog faults{trace};
    Watchdogs dogs{faults};

    // A read as the machine makes it: asked whether it polls, then noted.
    bool read(std::uint32_t linear, std::uint8_t size, std::uint64_t generation) {
        const bool polls = dogs.read_polls(linear, size, generation);
        dogs.note_read(linear, size, generation);
        return polls;
    }
};

TEST_F(WatchdogsTest, ARereadPollsOnceRepeatedMoreOftenThanStraightLineCodeReads) {
    struct Read {
        std::uint32_t linear;
        std::uint8_t size;
        std::uint64_t generation;
        bool polls;
    };
    const Read reads[] = {
        {0x400, 2, 7, false}, {0x400, 2, 7, false}, {0x400, 2, 7, false}, // a flags word tested
        {0x400, 2, 7, true},  {0x400, 2, 7, true},                        // a loop
        {0x400, 1, 7, false},                                             // another size
        {0x400, 1, 7, false}, {0x400, 1, 7, false}, {0x400, 1, 8, false}, // a store in between
        {0x401, 1, 8, false},                                             // another place
        {0x401, 1, 8, false}, {0x401, 1, 8, false}, {0x401, 1, 8, true},
    };
    for (std::size_t i = 0; i < std::size(reads); ++i)
        EXPECT_EQ(read(reads[i].linear, reads[i].size, reads[i].generation), reads[i].polls)
            << "read " << i;

    dogs.skipped(false); // after a skip the count starts again
    EXPECT_FALSE(read(0x401, 1, 8));
    EXPECT_FALSE(read(0x401, 1, 8));
    EXPECT_TRUE(read(0x401, 1, 8));
    dogs.forget_read(); // any other access
    EXPECT_FALSE(read(0x401, 1, 8));
}

TEST_F(WatchdogsTest, SkipsThatChangeNothingInMemoryBecomeHopelessAfterTheLimit) {
    for (std::uint32_t i = 0; i < Watchdogs::HUNG_SKIP_LIMIT; ++i) {
        ASSERT_FALSE(dogs.skip_is_hopeless()) << i;
        dogs.skipped(false);
    }
    EXPECT_TRUE(dogs.skip_is_hopeless());

    dogs.skipped(true); // an event stored something: the loop may see it
    EXPECT_FALSE(dogs.skip_is_hopeless());
    // A read of something else also starts the count again.
    for (std::uint32_t i = 0; i < Watchdogs::HUNG_SKIP_LIMIT; ++i) {
        dogs.skipped(false);
        dogs.skip_is_hopeless();
    }
    read(0x500, 1, 0);
    EXPECT_FALSE(dogs.skip_is_hopeless());
}

TEST_F(WatchdogsTest, AHopelessWaitSaysWhyNoInterruptCanComeAndHalts) {
    struct Case {
        bool enabled;
        std::uint8_t in_service;
        const char* report;
    };
    const Case cases[] = {
        {false, 0x00, "waiting with interrupts disabled for memory that cannot change"},
        {true, 0x00,
         "waiting for memory that cannot change: interrupts are enabled but no interrupt can be "
         "delivered"},
        {true, 0x0C,
         "waiting for memory that cannot change: interrupts are enabled but no interrupt can be "
         "delivered (IRQ2 is still in service)"},
    };
    for (const Case& c : cases)
        EXPECT_THROW(dogs.hopeless_wait(c.enabled, c.in_service), machine::MachineHalt);
    ASSERT_EQ(faults.reports().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(faults.reports()[i], cases[i].report);
}

TEST_F(WatchdogsTest, CodeThatNeverLetsTimeMoveHaltsAtTheLimitAndTimeMovingResetsIt) {
    for (std::uint64_t i = 0; i < Watchdogs::STILL_ACCESS_LIMIT; ++i)
        dogs.note_still_access(5);
    dogs.note_still_access(6); // the clock moved: a new count
    for (std::uint64_t i = 1; i < Watchdogs::STILL_ACCESS_LIMIT; ++i)
        dogs.note_still_access(6);
    EXPECT_FALSE(faults.any()) << faults.summary();
    EXPECT_THROW(dogs.note_still_access(6), machine::MachineHalt);
    ASSERT_EQ(faults.reports().size(), 1u);
    EXPECT_EQ(faults.reports()[0], "code ran 10000000 accesses without virtual time advancing");
}

TEST_F(WatchdogsTest, InterruptsDisabledForLongerThanATickAreReportedOncePerStretch) {
    struct Case {
        const char* name;
        std::uint64_t off_for;
        bool reported;
    };
    const Case cases[] = {
        {"a short stretch", 1000, false},
        {"exactly a tick", Clock::TICK_CYCLES, false},
        {"a cycle more", Clock::TICK_CYCLES + 1, true},
    };
    for (const Case& c : cases) {
        machine::Trace case_trace;
        machine::FaultLog case_faults{case_trace};
        Watchdogs case_dogs{case_faults};
        case_dogs.watch_interrupt_flag(true, 100);
        case_dogs.watch_interrupt_flag(false, 200);
        EXPECT_TRUE(case_dogs.interrupts_off_quiet_until(200 + c.off_for) != c.reported) << c.name;
        case_dogs.watch_interrupt_flag(false, 200 + c.off_for);
        EXPECT_EQ(case_faults.reports().size(), c.reported ? 1u : 0u) << c.name;
    }

    // Enabled in between: each stretch is timed on its own.
    dogs.watch_interrupt_flag(false, 0);
    dogs.watch_interrupt_flag(true, Clock::TICK_CYCLES);
    dogs.watch_interrupt_flag(false, Clock::TICK_CYCLES);
    dogs.watch_interrupt_flag(false, 2 * Clock::TICK_CYCLES);
    dogs.saw_interrupts_enabled();
    EXPECT_FALSE(dogs.interrupts_off_quiet_until(0)) << "untracked once enabled";
    EXPECT_FALSE(faults.any()) << faults.summary();
    dogs.watch_interrupt_flag(false, 0);
    dogs.watch_interrupt_flag(false, Clock::TICK_CYCLES + 1);
    dogs.watch_interrupt_flag(false, 5 * Clock::TICK_CYCLES); // once per stretch
    ASSERT_EQ(faults.reports().size(), 1u);
    EXPECT_EQ(faults.reports()[0], "interrupts disabled for longer than a tick");
    EXPECT_TRUE(dogs.interrupts_off_quiet_until(100 * Clock::TICK_CYCLES)) << "reported already";
}

TEST_F(WatchdogsTest, ALoopPollingAPortNoDeviceAnswersHaltsAfterASecond) {
    int loop = 0, other = 0;
    const void* const LOOP = &loop;
    const void* const OTHER = &other;
    const std::uint64_t second = Watchdogs::UNANSWERED_POLL_LIMIT_CYCLES;
    const std::uint64_t step = Watchdogs::UNANSWERED_POLL_CYCLES_PER_READ;

    // Reads from one place now and then (before each character written) are no such loop.
    for (std::uint64_t at = 0; at <= 3 * second; at += 2 * step)
        dogs.watch_unanswered_read(0x3DA, LOOP, at);
    // The delay port is read to spend time.
    for (std::uint64_t at = 0; at <= 3 * second; at += step)
        dogs.watch_unanswered_read(0x80, LOOP, at);
    // A read from elsewhere starts the watch again.
    const std::uint64_t midway = second / step * step;
    for (std::uint64_t at = 0; at <= 2 * second; at += step)
        dogs.watch_unanswered_read(0x3DA, at == midway ? OTHER : LOOP, at);
    EXPECT_FALSE(faults.any()) << faults.summary();

    std::uint64_t at = 0;
    try {
        for (;; at += step)
            dogs.watch_unanswered_read(0x3BA, LOOP, at);
    } catch (const machine::MachineHalt&) {
    }
    EXPECT_GT(at, second);
    EXPECT_LE(at, second + step);
    ASSERT_EQ(faults.reports().size(), 1u);
    EXPECT_EQ(faults.reports()[0],
              "port 03BA read in a loop for longer than a second, but no device answers it");
}

} // namespace
