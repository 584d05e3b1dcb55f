// Durations as a person types them for --run and in scripts, into PIT input cycles.
#include "apps/rizor/options/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using rizor::parse_duration;

constexpr std::uint64_t SECOND = 1193182;
constexpr std::uint64_t TICK = 65536;

struct GoodDuration {
    const char* text;
    std::uint64_t cycles;
};

class GoodDurations : public testing::TestWithParam<GoodDuration> {};

TEST_P(GoodDurations, GiveTheirCycles) {
    const auto parsed = parse_duration(GetParam().text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(*parsed, GetParam().cycles);
}

INSTANTIATE_TEST_SUITE_P(
    Units, GoodDurations,
    testing::Values(GoodDuration{"90s", 90 * SECOND}, GoodDuration{"30m", 30 * 60 * SECOND},
                    GoodDuration{"2h", 2 * 3600 * SECOND}, GoodDuration{"1500t", 1500 * TICK},
                    GoodDuration{"0s", 0}, GoodDuration{"007s", 7 * SECOND},
                    // 1193.182 cycles a millisecond: the fraction rounds to the nearest cycle.
                    GoodDuration{"1ms", 1193}, GoodDuration{"500ms", 596591},
                    GoodDuration{"0.5s", 596591}, GoodDuration{"1.5t", 98304},
                    GoodDuration{"0.000001s", 1}, GoodDuration{"2.25h", 9 * 900 * SECOND}));

struct BadDuration {
    const char* text;
    const char* why; // words the message holds
};

class BadDurations : public testing::TestWithParam<BadDuration> {};

TEST_P(BadDurations, AreRefusedNamingTheText) {
    const auto parsed = parse_duration(GetParam().text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().find("'" + std::string(GetParam().text) + "'"), std::string::npos)
        << parsed.error();
    EXPECT_NE(parsed.error().find(GetParam().why), std::string::npos) << parsed.error();
}

INSTANTIATE_TEST_SUITE_P(
    Refused, BadDurations,
    testing::Values(BadDuration{"", "not a duration"}, BadDuration{"90", "not a duration"},
                    BadDuration{"s", "not a duration"}, BadDuration{"90x", "not a duration"},
                    BadDuration{"-5s", "not a duration"}, BadDuration{"+5s", "not a duration"},
                    BadDuration{"5 s", "not a duration"}, BadDuration{"5S", "not a duration"},
                    BadDuration{"1.s", "not a duration"}, BadDuration{".5s", "not a duration"},
                    BadDuration{"1.2.3s", "not a duration"}, BadDuration{"0x10s", "not a duration"},
                    BadDuration{"1e3s", "not a duration"},
                    BadDuration{"1.1234567s", "more than 6 digits"},
                    BadDuration{"99999999999999999999s", "too long"},
                    BadDuration{"15461882266h", "too long"}));

TEST(DurationMessages, SayWhatADurationLooksLike) {
    EXPECT_EQ(parse_duration("90x").error(),
              "'90x' is not a duration (a number and a unit: ms, s, m, h, or t for timer ticks, "
              "as in 90s or 1500t)");
}

} // namespace
