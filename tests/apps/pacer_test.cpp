// When the pacer has the host wait: at every tick while something is to be seen or heard, and
// otherwise once a second of host time, whatever the speed; never at max. The waits are
// counted, not slept: the pacer's own arithmetic decides when one is due.
#include "apps/rizor/screen/pacer.h"
#include "machine/machine.h"

#include <gtest/gtest.h>

namespace {

using rizor::Pace;
using rizor::Pacer;

struct Waits {
    int count = 0;
    int woken = 0; // ticks at which the host caught up
};

// Runs `seconds` of virtual ticks through a pacer at `speed`, with what is to be shown.
Waits run(rizor::Speed speed, double seconds, bool to_show, bool under_way) {
    Waits waits;
    Pacer pacer(
        speed, [under_way] { return under_way; },
        [&waits](Pacer::Clock::time_point) { ++waits.count; });
    const auto ticks = static_cast<std::uint64_t>(seconds * 18.2065);
    for (std::uint64_t t = 0; t <= ticks; ++t)
        if (pacer.on_tick(t * machine::Machine::TICK_CYCLES, to_show))
            ++waits.woken;
    return waits;
}

struct PaceCase {
    const char* name;
    rizor::Speed speed;
    double seconds;
    bool to_show;
    bool under_way;
    int waits_at_least;
    int waits_at_most;
};

class Pacing : public testing::TestWithParam<PaceCase> {};

TEST_P(Pacing, WaitsOnlyWhenTheHostIsNeeded) {
    const PaceCase& c = GetParam();
    const Waits waits = run(c.speed, c.seconds, c.to_show, c.under_way);
    EXPECT_GE(waits.count, c.waits_at_least);
    EXPECT_LE(waits.count, c.waits_at_most);
    EXPECT_GE(waits.woken, waits.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pacing,
    testing::Values(
        // Idle at real time: once a host second, not at each of the 18 ticks.
        PaceCase{"IdleAtRealTime", {Pace::factor, 1.0}, 10, false, false, 9, 10},
        // Idle at auto: 100 virtual seconds a host second.
        PaceCase{"IdleAtAuto", {Pace::automatic, 1.0}, 300, false, false, 2, 3},
        // A screen to draw, a banner or tone under way: every tick.
        PaceCase{"SomethingToShow", {Pace::factor, 1.0}, 10, true, false, 180, 182},
        PaceCase{"UnderWay", {Pace::automatic, 1.0}, 10, false, true, 180, 182},
        PaceCase{"Max", {Pace::max, 1.0}, 10, true, true, 0, 0}),
    [](const testing::TestParamInfo<PaceCase>& instance) {
        return std::string(instance.param.name);
    });

} // namespace
