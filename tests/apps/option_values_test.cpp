// Numbers, times of day, raw mailbox bytes and DOS versions as rizor's options take them.
#include "apps/rizor/options/option_values.h"
#include "apps/tool/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using rizor::DosVersion;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

struct NumberCase {
    const char* text;
    std::uint64_t max;
    bool ok;
    std::uint64_t value; // when ok
};

class Numbers : public testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, AreDecimalOrHexWithinTheirRange) {
    const NumberCase& c = GetParam();
    const auto parsed = tool::parse_number(c.text, c.max);
    ASSERT_EQ(parsed.ok(), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(*parsed, c.value);
    } else {
        EXPECT_NE(parsed.error().find("'" + std::string(c.text) + "'"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Numbers,
    testing::Values(NumberCase{"0", 255, true, 0}, NumberCase{"255", 255, true, 255},
                    NumberCase{"0x06", 255, true, 6}, NumberCase{"0XfF", 255, true, 255},
                    NumberCase{"007", 255, true, 7},
                    NumberCase{"18446744073709551615", U64_MAX, true, U64_MAX},
                    NumberCase{"256", 255, false, 0}, NumberCase{"0x100", 255, false, 0},
                    NumberCase{"18446744073709551616", U64_MAX, false, 0},
                    NumberCase{"", 255, false, 0}, NumberCase{"0x", 255, false, 0},
                    NumberCase{"-1", 255, false, 0}, NumberCase{"+1", 255, false, 0},
                    NumberCase{" 1", 255, false, 0}, NumberCase{"1 ", 255, false, 0},
                    NumberCase{"1a", 255, false, 0}, NumberCase{"0x1g", 255, false, 0},
                    NumberCase{"0x-1", 255, false, 0}));

TEST(NumberMessages, TellANonNumberFromOneOutOfRange) {
    EXPECT_EQ(tool::parse_number("six", 255).error(),
              "'six' is not a number 0..255 (decimal, or hexadecimal after 0x)");
    EXPECT_EQ(tool::parse_number("0x1FF", 255).error(), "'0x1FF' is out of range 0..255");
}

struct ClockCase {
    const char* text;
    bool ok;
    machine::TimeOfDay time;
};

class Clocks : public testing::TestWithParam<ClockCase> {};

TEST_P(Clocks, AreTimesOfDay) {
    const ClockCase& c = GetParam();
    const auto parsed = rizor::parse_clock(c.text);
    ASSERT_EQ(parsed.ok(), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(parsed->hours, c.time.hours);
        EXPECT_EQ(parsed->minutes, c.time.minutes);
        EXPECT_EQ(parsed->seconds, c.time.seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Clocks,
    testing::Values(ClockCase{"08:30:05", true, {8, 30, 5}}, ClockCase{"0:00:00", true, {0, 0, 0}},
                    ClockCase{"23:59:59", true, {23, 59, 59}}, ClockCase{"24:00:00", false, {}},
                    ClockCase{"12:60:00", false, {}}, ClockCase{"12:00:60", false, {}},
                    ClockCase{"12:0:00", false, {}}, ClockCase{"12:00", false, {}},
                    ClockCase{"120000", false, {}}, ClockCase{"12:00:00:00", false, {}},
                    ClockCase{"-1:00:00", false, {}}, ClockCase{"123:00:00", false, {}},
                    ClockCase{"", false, {}}));

TEST(MailboxBytes, AreFortyEightHexDigitsFirstByteFirst) {
    const std::string text = "463a5c4d41494c424f585c55534552303030312e4d425800"; // F:\MAILBOX\...
    const auto parsed = rizor::parse_mailbox_bytes(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const std::string expected = std::string("F:\\MAILBOX\\USER0001.MBX") + '\0';
    EXPECT_EQ(std::string(parsed->begin(), parsed->end()), expected);
}

TEST(MailboxBytes, RefuseAWrongLengthOrANonHexPair) {
    EXPECT_EQ(rizor::parse_mailbox_bytes(std::string(46, '0')).error(),
              "the mailbox bytes need 48 hex digits (24 bytes), not 46 characters");
    EXPECT_EQ(rizor::parse_mailbox_bytes("000000zz" + std::string(40, '0')).error(),
              "the mailbox bytes need 48 hex digits (24 bytes); 'zz' at byte 3 is not "
              "hexadecimal");
}

struct VersionCase {
    const char* text;
    bool ok;
    DosVersion version;
};

class DosVersions : public testing::TestWithParam<VersionCase> {};

TEST_P(DosVersions, CountTheMinorInHundredths) {
    const VersionCase& c = GetParam();
    const auto parsed = rizor::parse_dos_version(c.text);
    ASSERT_EQ(parsed.ok(), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(*parsed, c.version) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosVersions,
    testing::Values(VersionCase{"3.30", true, {3, 30}}, VersionCase{"3.3", true, {3, 30}},
                    VersionCase{"6.22", true, {6, 22}}, VersionCase{"2.11", true, {2, 11}},
                    VersionCase{"5.0", true, {5, 0}}, VersionCase{"5", true, {5, 0}},
                    VersionCase{"3.", false, {}}, VersionCase{".3", false, {}},
                    VersionCase{"3.300", false, {}}, VersionCase{"256.0", false, {}},
                    VersionCase{"3..3", false, {}}, VersionCase{"3.3a", false, {}},
                    VersionCase{"x", false, {}}, VersionCase{"", false, {}}));

} // namespace
