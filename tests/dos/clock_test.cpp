// DOS's clock on its own: the calendar behind the date, the date moved on by the BIOS's
// midnight flag, and the time of day from the BIOS tick count.
#include "dos/clock.h"

#include "machine/bios_data_area.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct DateCase {
    dos::DosDate date;
    std::uint8_t day_of_week; // 0 Sunday
};

class ClockDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(ClockDates, ComeBackAsSetWithTheirDayOfTheWeek) {
    auto memory = std::make_unique<machine::Memory>();
    dos::Clock clock(*memory, dos::DosDate{});
    clock.set_date(GetParam().date);
    const dos::DosDate date = clock.date();
    EXPECT_EQ(date.year, GetParam().date.year);
    EXPECT_EQ(date.month, GetParam().date.month);
    EXPECT_EQ(date.day, GetParam().date.day);
    EXPECT_EQ(clock.day_of_week(), GetParam().day_of_week);
}

INSTANTIATE_TEST_SUITE_P(Calendar, ClockDates,
                         ::testing::Values(DateCase{{1980, 1, 1}, 2}, DateCase{{1991, 6, 3}, 1},
                                           DateCase{{2000, 2, 29}, 2}, DateCase{{1999, 12, 31}, 5},
                                           DateCase{{2099, 12, 31}, 4}));

struct MidnightCase {
    dos::DosDate before;
    dos::DosDate after;
};

class ClockMidnight : public ::testing::TestWithParam<MidnightCase> {};

TEST_P(ClockMidnight, MovesTheDateOnOnceAndTakesTheFlag) {
    auto memory = std::make_unique<machine::Memory>();
    dos::Clock clock(*memory, GetParam().before);
    const pc::FarAddress flag = machine::bda::at(machine::bda::MIDNIGHT_FLAG);
    memory->write8(flag, 1);
    // The time is read first: it takes the flag as well as a date read would.
    clock.time();
    EXPECT_EQ(memory->read8(flag), 0);
    const dos::DosDate date = clock.date();
    EXPECT_EQ(date.year, GetParam().after.year);
    EXPECT_EQ(date.month, GetParam().after.month);
    EXPECT_EQ(date.day, GetParam().after.day);
    // No new midnight, no new day.
    EXPECT_EQ(clock.date().day, GetParam().after.day);
}

INSTANTIATE_TEST_SUITE_P(Calendar, ClockMidnight,
                         ::testing::Values(MidnightCase{{1999, 12, 31}, {2000, 1, 1}},
                                           MidnightCase{{2000, 2, 28}, {2000, 2, 29}},
                                           MidnightCase{{2001, 2, 28}, {2001, 3, 1}},
                                           MidnightCase{{1991, 6, 3}, {1991, 6, 4}}));

struct TimeCase {
    std::uint32_t ticks;
    dos::DosTime time;
};

class ClockTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ClockTimes, AreTheTickCountInHundredths) {
    auto memory = std::make_unique<machine::Memory>();
    dos::Clock clock(*memory, dos::DosDate{});
    memory->write32(machine::bda::at(machine::bda::TICK_COUNT), GetParam().ticks);
    const dos::DosTime time = clock.time();
    EXPECT_EQ(time.hour, GetParam().time.hour);
    EXPECT_EQ(time.minute, GetParam().time.minute);
    EXPECT_EQ(time.second, GetParam().time.second);
    EXPECT_EQ(time.hundredths, GetParam().time.hundredths);
}

INSTANTIATE_TEST_SUITE_P(Ticks, ClockTimes,
                         ::testing::Values(TimeCase{0, {0, 0, 0, 0}}, TimeCase{1, {0, 0, 0, 5}},
                                           TimeCase{18, {0, 0, 0, 98}},
                                           TimeCase{524'424, {8, 0, 4, 19}},
                                           // the last tick before the count rolls over at midnight
                                           TimeCase{1'573'039, {23, 59, 59, 79}}));

} // namespace
