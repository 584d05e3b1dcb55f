// The clock on its own: events and ticks in time order, the gate that may bring events in
// before a move, the hard limit, and when a move may go without looking further.
#include "machine/clock.h"
#include "machine/halt.h"
#include "machine/pit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using machine::Clock;

// Each test drives a bare clock with callbacks that append to one log, then compares the whole
// log, so a wrong order, a wrong time and a missing or extra call all show in a single check.
struct ClockTest : ::testing::Test {
    // Declared before the clock, which is built from it: members are constructed in this order.
    machine::Pit pit;
    Clock clock{pit};
    std::vector<std::string> log;

    // Writes what@cycle/ticks as they stand while the callback runs, so an entry also tells
    // whether a tick had been counted by then.
    void log_at(const std::string& what) {
        log.push_back(what + "@" + std::to_string(clock.now()) + "/" +
                      std::to_string(clock.ticks_since_boot()));
    }
};

TEST_F(ClockTest, EventsAndTicksFireInTimeOrderAndSameTimeEventsInTheOrderScheduled) {
    clock.add_tick_listener([this] { log_at("tick"); });
    // Scheduled first but due after the others, so firing in mere order of scheduling would fail.
    clock.schedule(Clock::TICK_CYCLES + 10, [this] { log_at("late"); });
    clock.schedule(100, [this] { log_at("first"); });
    clock.schedule(100, [this] { log_at("second"); });
    // An event at the very cycle of a tick comes before the tick.
    clock.schedule(Clock::TICK_CYCLES, [this] { log_at("on-tick"); });
    // The target is 131077, five cycles after the second tick, so exactly two ticks fall within
    // the move.
    clock.advance_to(2 * Clock::TICK_CYCLES + 5);

    // on-tick still reads 0 ticks at cycle 65536, while the tick's own listener at that cycle
    // already reads 1: the count goes up between the two.
    const std::vector<std::string> expected = {
        "first@100/0",  "second@100/0", "on-tick@65536/0",
        "tick@65536/1", "late@65546/1", "tick@131072/2",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(clock.now(), 2 * Clock::TICK_CYCLES + 5);
}

TEST_F(ClockTest, AnEventInThePastFiresNowAndOneScheduledByAnEventFiresInTheSameMove) {
    clock.advance_to(500);
    clock.schedule(10, [this] {
        log_at("past");
        clock.schedule(clock.now() + 50, [this] { log_at("chained"); });
    });
    // The requested time, 10, has been raised to the current time.
    EXPECT_EQ(clock.next_event_time(), 500u);
    clock.advance_to(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"past@500/0", "chained@550/0"}));
}

TEST_F(ClockTest, TheGateSeesEachLaterMomentAndWhatItSchedulesMeanwhileComesFirst) {
    std::vector<std::uint64_t> gate_moments;
    bool delivered = false;
    clock.set_time_gate([&](std::uint64_t to) {
        gate_moments.push_back(to);
        // The first moment offered is the timer's 3000, so the frame is put in at 700, ahead of
        // the event the clock was about to move to.
        if (!delivered && to > 1000) {
            delivered = true; // a frame came from the host's network on the way
            clock.schedule(700, [this] { log_at("frame"); });
        }
    });
    clock.schedule(3000, [this] { log_at("timer"); });
    clock.advance_to(5000);
    EXPECT_EQ(log, (std::vector<std::string>{"frame@700/0"}));
    EXPECT_EQ(clock.now(), 700u) << "what the gate brought in ends the move at its time";

    clock.advance_to(5000);
    EXPECT_EQ(log, (std::vector<std::string>{"frame@700/0", "timer@3000/0"}));
    // The first move offers 3000, then 700 once the frame is scheduled, and stops there; the
    // second offers 3000 for the timer and 5000 for its own target.
    EXPECT_EQ(gate_moments, (std::vector<std::uint64_t>{3000, 700, 3000, 5000}));
    EXPECT_FALSE(clock.quiet_before(5001)) << "a gate makes no move quiet";
}

TEST_F(ClockTest, AMovePastTheHardLimitHaltsOnceWithTheClockAtItsTarget) {
    clock.set_hard_limit(10'000);
    // The limit itself is still allowed; one cycle more halts.
    EXPECT_NO_THROW(clock.advance_to(10'000));
    EXPECT_THROW(clock.advance_to(10'001), machine::MachineHalt);
    EXPECT_EQ(clock.now(), 10'001u);
    EXPECT_NO_THROW(clock.advance_to(20'000)) << "the limit is spent once it has halted";
}

TEST_F(ClockTest, AMoveIsQuietOnlyBeforeTheNextEventWithinTheLimitAndUnwatched) {
    struct Case {
        const char* name;
        std::uint64_t hard_limit;
        bool watched;
        std::uint64_t to;
        bool quiet;
    };
    // The event is at 400 in each row. A hard limit of 0 means none, or the first row could not be
    // quiet.
    const Case cases[] = {
        {"before the event", 0, false, 399, true},
        {"at the event", 0, false, 400, false},
        {"at the hard limit", 300, false, 300, true},
        {"past the hard limit", 300, false, 301, false},
        {"every move watched", 0, true, 1, false},
    };
    for (const Case& c : cases) {
        machine::Pit case_pit;
        Clock case_clock{case_pit};
        case_clock.schedule(400, [] {});
        case_clock.set_hard_limit(c.hard_limit);
        case_clock.set_every_move_watched(c.watched);
        EXPECT_EQ(case_clock.quiet_before(c.to), c.quiet) << c.name;
    }

    clock.set_every_move_watched(true);
    clock.set_every_move_watched(false);
    EXPECT_TRUE(clock.quiet_before(Clock::TICK_CYCLES - 1)) << "the watch ends";
    EXPECT_FALSE(clock.quiet_before(Clock::TICK_CYCLES)) << "the first tick is due";
}

TEST_F(ClockTest, AMoveBeforeTheNextEventGoesAtOnceAndOneAtItStays) {
    clock.schedule(400, [this] { log_at("event"); });
    clock.set_hard_limit(380);
    EXPECT_TRUE(clock.move_before_next_event(370));
    EXPECT_EQ(clock.now(), 370u);
    // 400 is past the limit of 380 too, yet nothing is thrown: a move that is refused because of
    // the event doesn't reach the limit.
    EXPECT_FALSE(clock.move_before_next_event(400));
    EXPECT_EQ(clock.now(), 370u);
    // Before the event but past the limit, so the clock moves to 390 first and then halts.
    EXPECT_THROW(clock.move_before_next_event(390), machine::MachineHalt);
    EXPECT_EQ(clock.now(), 390u);
    EXPECT_TRUE(log.empty()) << "no event fires on such a move";

    clock.set_time_gate([](std::uint64_t) {});
    // 395 is still before the event at 400, so only the gate can refuse it.
    EXPECT_FALSE(clock.move_before_next_event(395)) << "a gate is to be waited at";
}

TEST_F(ClockTest, TicksFollowTheTimersPeriodAndTimeReadsInMilliseconds) {
    // Channel 0 at 1193 counts a tick: about a millisecond each.
    pit.write(machine::Pit::CONTROL_PORT, 0x36, clock.moment());
    // The count goes in as two bytes, low then high, as control word 0x36 sets up: 1193 is 0x04A9,
    // so 0xA9 and then 0x04.
    pit.write(machine::Pit::CHANNEL0_PORT, 1193 & 0xFF, clock.moment());
    pit.write(machine::Pit::CHANNEL0_PORT, 1193 >> 8, clock.moment());
    clock.advance_to(Clock::TICK_CYCLES); // the first tick still comes after the old period
    // Ten new periods end exactly at this target, and a tick due at the target counts: 1 + 10 =
    // 11.
    clock.advance_to(Clock::TICK_CYCLES + 10 * 1193);
    EXPECT_EQ(clock.ticks_since_boot(), 11u);
    EXPECT_NEAR(clock.now_ms(), (65536.0 + 11930.0) * 1000.0 / machine::PIT_INPUT_HZ, 1e-9);
    EXPECT_EQ(Clock::ms_to_cycles(1000.0), machine::PIT_INPUT_HZ);
    EXPECT_EQ(clock.moment().tick, 11u);
}

} // namespace
