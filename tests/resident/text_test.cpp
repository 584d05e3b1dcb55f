// The text routines, on the edges of their counts.
#include "machine/machine.h"
#include "resident/text.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

TEST(TextLength, CountsTheBytesBeforeTheNul) {
    EXPECT_EQ(resident::text_length(""), 0);
    EXPECT_EQ(resident::text_length("RIZOR is now active "), 20);
    const std::string long_text(338, 'x');
    EXPECT_EQ(resident::text_length(long_text.c_str()), 338);
    const char high_bytes[] = {'\xFF', '\x80', '\x01', '\0', 'x', '\0'};
    EXPECT_EQ(resident::text_length(high_bytes), 3);
}

TEST(CopyBytes, CopiesExactlyTheCountFromTheFirstUpwards) {
    char dest[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    resident::copy_bytes(dest, "abc", 0);
    EXPECT_EQ(std::string(dest, 8), "--------");
    resident::copy_bytes(dest, "abc", 4);
    EXPECT_EQ(std::string(dest, 8), std::string("abc\0----", 8));
    // Upwards one by one: an overlapping copy to a higher address repeats the first byte.
    char overlap[6] = {'x', 'y', 'z', '.', '.', '\0'};
    resident::copy_bytes(overlap + 1, overlap, 4);
    EXPECT_STREQ(overlap, "xxxxx");
}

struct CountedCase {
    std::size_t length;
};

class CountedToText : public ::testing::TestWithParam<CountedCase> {};

TEST_P(CountedToText, MovesTheBytesDownAndEndsThemWithNul) {
    const std::size_t length = GetParam().length;
    std::array<char, 258> record;
    record.fill('#');
    record[0] = static_cast<char>(length);
    for (std::size_t i = 0; i < length; ++i)
        record[1 + i] = static_cast<char>(i == 0 ? 0xE9 : 'a' + i % 26);
    const std::array<char, 258> before = record;

    resident::counted_to_text(record.data());

    for (std::size_t i = 0; i < length; ++i)
        EXPECT_EQ(record[i], before[1 + i]) << "at " << i;
    EXPECT_EQ(record[length], '\0');
    // The bytes after the text are untouched.
    for (std::size_t i = length + 1; i < record.size(); ++i)
        EXPECT_EQ(record[i], before[i]) << "at " << i;
}

INSTANTIATE_TEST_SUITE_P(Lengths, CountedToText,
                         ::testing::Values(CountedCase{0}, CountedCase{1}, CountedCase{31},
                                           CountedCase{128}, // read unsigned, not as -128
                                           CountedCase{255}),
                         [](const auto& c) { return "length" + std::to_string(c.param.length); });

struct FarCopyCase {
    const char* name;
    pc::FarAddress source;
    std::uint32_t count;
};

class CopyFarBytes : public ::testing::TestWithParam<FarCopyCase> {};

TEST_P(CopyFarBytes, ReadsTheSourceSegmentThroughThePlatform) {
    const FarCopyCase c = GetParam();
    auto m = std::make_unique<machine::Machine>();
    for (std::uint32_t i = 0; i < 0x10000; ++i)
        m->memory().write8(pc::FarAddress{c.source.segment, static_cast<std::uint16_t>(i)},
                           static_cast<std::uint8_t>(i * 7 + 3));
    std::array<char, 300> dest;
    dest.fill('#');
    const std::uint64_t before = m->now();

    resident::copy_far_bytes(*m, dest.data(), c.source, c.count);

    for (std::uint32_t i = 0; i < c.count; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(dest[i]),
                  m->memory().read8(c.source.plus(static_cast<std::uint16_t>(i))))
            << "at " << i;
    for (std::size_t i = c.count; i < dest.size(); ++i)
        EXPECT_EQ(dest[i], '#') << "at " << i;
    // Each byte is a memory access of its own, costing time.
    EXPECT_GE(m->now() - before, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CopyFarBytes,
    ::testing::Values(FarCopyCase{"Nothing", {0x6000, 0x8B}, 0},
                      FarCopyCase{"MailboxPath", {0x6000, 0x8B}, 24},
                      FarCopyCase{"Full255", {0x6000, 0x80}, 255},
                      // The offset wraps within the segment, as a far pointer's does.
                      FarCopyCase{"WrapsInSegment", {0x6000, 0xFFF0}, 32}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
