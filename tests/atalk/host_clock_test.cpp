// The host clock: events at their moments on the host's steady clock, a loop that sleeps
// rather than spins, and (inside a private network namespace that the test runner makes,
// scripts/in-private-network) a frame that wakes the loop before its next event.
#include "atalk/host_clock.h"
#include "tests/support/private_network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using atalk::CYCLES_PER_SECOND;
using atalk::HostClock;

constexpr std::uint64_t MS = CYCLES_PER_SECOND / 1000;

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(HostClock, CountsCyclesOfTheSteadyClock) {
    HostClock clock;
    const std::uint64_t before = clock.now_cycles();
    sleep_ms(100);
    const std::uint64_t elapsed = clock.now_cycles() - before;
    EXPECT_GE(elapsed, 100 * MS);
    EXPECT_LT(elapsed, 1000 * MS);
}

TEST(HostClock, RunsEventsInOrderAtTheirTime) {
    HostClock clock;
    struct Ran {
        int id;
        std::uint64_t due;
        std::uint64_t at;
    };
    std::vector<Ran> ran;
    auto event = [&](int id, std::uint64_t due) {
        clock.schedule(due, [&ran, &clock, id, due] {
            ran.push_back({id, due, clock.now_cycles()});
        });
    };
    event(3, 60 * MS);
    event(1, 20 * MS);
    event(2, 40 * MS);
    event(4, 40 * MS); // the same moment as 2, scheduled after it
    event(0, 0);       // a moment that has passed runs at once
    clock.run_until(100 * MS, [](int ms) { sleep_ms(ms); });
    EXPECT_GE(clock.now_cycles(), 100 * MS);
    ASSERT_EQ(ran.size(), 5u);
    const int order[] = {0, 1, 2, 4, 3};
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].id, order[i]) << "event " << i;
        EXPECT_GE(ran[i].at, ran[i].due) << "event " << ran[i].id << " ran early";
        EXPECT_LT(ran[i].at, ran[i].due + 50 * MS) << "event " << ran[i].id << " ran late";
    }
}

TEST(HostClock, EventsLeftForLaterStayQueued) {
    HostClock clock;
    bool ran = false;
    clock.schedule(300 * MS, [&] { ran = true; });
    clock.run_until(50 * MS, [](int ms) { sleep_ms(ms); });
    EXPECT_FALSE(ran);
    clock.run_for(
        400 * MS, [](int ms) { sleep_ms(ms); }, [&] { return ran; });
    EXPECT_TRUE(ran);
    EXPECT_LT(clock.now_cycles(), 400 * MS) << "the loop went on after stop said to end";
}

TEST(HostClock, SleepsWhileIdle) {
    HostClock clock;
    int waits = 0;
    clock.run_for(1000 * MS, [&](int ms) {
        ++waits;
        sleep_ms(ms);
    });
    // Slices of at most a quarter second: a handful of waits, not a spin.
    EXPECT_LE(waits, 8);
}

TEST(HostClock, AnEventCanScheduleAnother) {
    HostClock clock;
    std::vector<int> ran;
    clock.schedule(10 * MS, [&] {
        ran.push_back(1);
        clock.schedule(clock.now_cycles() + 10 * MS, [&] { ran.push_back(2); });
    });
    clock.run_for(100 * MS, [](int ms) { sleep_ms(ms); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(HostClock, AFrameWakesTheLoop) {
    REQUIRE_PRIVATE_NETWORK();
    HostClock clock;
    atalk::LtoudpLink sender, receiver;
    bool heard = false;
    receiver.set_receiver([&](const atalk::Frame&) { heard = true; });
    bool late_event = false;
    clock.schedule(50 * MS, [&] { sender.send({0xFF, 0x05, 0x81}); });
    clock.schedule(5000 * MS, [&] { late_event = true; });
    // The sender's own frame is dropped by its link; the receiver's poll wakes for it.
    clock.run_until(5000 * MS, receiver, [&] { return heard; });
    EXPECT_TRUE(heard);
    EXPECT_FALSE(late_event);
    EXPECT_LT(clock.now_cycles(), 1000 * MS);
}

} // namespace
