// The banner as the user sees it: top-row frames sampled at every tick, the tones, the time a
// call keeps its caller, and the row left exactly as it was.
#include "resident/banner.h"
#include "resident/launch_block.h"
#include "resident/messages.h"
#include "tests/resident/banner_bench.h"

#include <gtest/gtest.h>

#include <string>

namespace common_test {
namespace {

using machine::Adapter;
using resident::FLAG_ACTIVE;
using resident::FLAG_BANNER;
using resident::FLAG_BEEP;
using resident::KIND_MAIL;
using resident::KIND_MESSAGE;
using resident::KIND_USER_NOTICE;

constexpr std::uint8_t ALL_FLAGS = FLAG_ACTIVE | FLAG_BEEP | FLAG_BANNER;

std::vector<std::uint64_t> row_ticks(const machine::Trace& trace) {
    std::vector<std::uint64_t> ticks;
    for (const auto& event : trace.events("row"))
        ticks.push_back(event["tick"].get<std::uint64_t>());
    return ticks;
}

TEST(Banner, ThreeLettersScrollInPauseAndScrollOutFrameByFrame) {
    BannerBench bench;
    bench.program.set_flags(FLAG_ACTIVE | FLAG_BANNER);
    const std::uint64_t start_tick = bench.machine.ticks_since_boot();

    EXPECT_EQ(bench.program.show("XYZ", KIND_MESSAGE, 0), banner_ticks(3, false));

    const auto frames = bench.frames();
    ASSERT_EQ(frames.size(), 83u);
    EXPECT_EQ(frames, expected_frames(bench.original, "XYZ", 0x30));
    const RowFrame row = frame_of(bench.original);
    // Scroll-in: X enters at column 79; once the blank has entered, column 79 is the row's own.
    EXPECT_EQ(frames[0].text, row.text.substr(0, 79) + "X");
    EXPECT_EQ(frames[0].attrs, row.attrs.substr(0, 158) + "30");
    EXPECT_EQ(frames[1].text, row.text.substr(0, 78) + "XY");
    EXPECT_EQ(frames[2].text, row.text.substr(0, 77) + "XYZ");
    EXPECT_EQ(frames[3].text, row.text.substr(0, 76) + "XYZ" + row.text.substr(79));
    EXPECT_EQ(frames[79].text, "XYZ" + row.text.substr(3));
    EXPECT_EQ(frames[79].attrs, "303030" + row.attrs.substr(6));
    // Scroll-out: the text leaves to the left and each left cell is the row's own again.
    EXPECT_EQ(frames[80].text, "YZ" + row.text.substr(2));
    EXPECT_EQ(frames[81].text, "Z" + row.text.substr(1));
    EXPECT_EQ(frames[82], row);

    // One frame per tick, the 13-tick pause between the last scroll-in and the first
    // scroll-out step.
    const auto ticks = row_ticks(bench.machine.trace());
    for (std::size_t k = 0; k < 80; ++k)
        EXPECT_EQ(ticks[k], start_tick + 1 + k) << "scroll-in step " << k;
    for (std::size_t j = 1; j <= 3; ++j)
        EXPECT_EQ(ticks[79 + j], start_tick + 80 + 13 + j) << "scroll-out step " << j;
    EXPECT_EQ(bench.pc.video().row_cells(0), bench.original);
}

struct LengthCase {
    std::size_t length;
    std::uint64_t ticks; // with the three tones
};

class BannerLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(BannerLength, ShowsEveryStepAndPutsBackEveryCell) {
    const LengthCase c = GetParam();
    BannerBench bench;
    const std::string text = text_of_length(c.length);

    EXPECT_EQ(bench.program.show(text, KIND_MAIL, 7), c.ticks);

    const RowFrame before = frame_of(bench.original);
    EXPECT_EQ(bench.frames(), without_repeats(before, expected_frames(bench.original, text, 0x30)));
    EXPECT_EQ(bench.pc.video().row_cells(0), bench.original);
    EXPECT_EQ(bench.tone_count(), 3u);
    EXPECT_EQ(bench.program.state().banner_busy, 0);
}

INSTANTIATE_TEST_SUITE_P(
    TextLengths, BannerLength,
    ::testing::Values(LengthCase{0, 99},   // a lone blank crosses and is covered at once
                      LengthCase{1, 100},  //
                      LengthCase{42, 141}, // a typical mail notice: some 7.7 seconds
                      LengthCase{79, 178}, // the text and its blank fill the row exactly
                      LengthCase{80, 179}, // no cell goes back during scroll-in
                      LengthCase{81, 180},
                      LengthCase{338, 437},  // the longest text the buffer holds
                      LengthCase{350, 437}), // cut to the longest
    [](const auto& c) { return "chars" + std::to_string(c.param.length); });

struct GateCase {
    const char* name;
    std::uint8_t flags;
    resident::NoticeKind kind;
    std::uint32_t id;
    bool tones;
    bool banner;
};

constexpr std::uint32_t SEEN_MAIL = 0x12345678;
constexpr std::uint32_t SEEN_NOTICE = 0x0BADF00D;

class BannerGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(BannerGate, GivesTonesAndBannerOnlyAsFlagsAndSeenIdsAllow) {
    const GateCase c = GetParam();
    BannerBench bench;
    bench.program.set_flags(c.flags);
    bench.program.set_seen_ids(SEEN_MAIL, SEEN_NOTICE);

    const std::uint64_t ticks = bench.program.show("Gate", c.kind, c.id);

    EXPECT_EQ(bench.tone_count(), c.tones ? 3u : 0u);
    EXPECT_EQ(bench.frames().empty(), !c.banner);
    EXPECT_EQ(bench.text_stores().empty(), !c.banner);
    const std::uint64_t expected =
        (c.banner ? banner_ticks(4, c.tones) : 0) + (!c.banner && c.tones ? 6 : 0);
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(bench.pc.video().row_cells(0), bench.original);
}

INSTANTIATE_TEST_SUITE_P(
    FlagsAndSeenIds, BannerGate,
    ::testing::Values(
        GateCase{"InactiveMessage", FLAG_BEEP | FLAG_BANNER, KIND_MESSAGE, 0, false, false},
        GateCase{"InactiveMail", 0xFE, KIND_MAIL, 1, false, false},
        GateCase{"SeenMail", ALL_FLAGS, KIND_MAIL, SEEN_MAIL, false, false},
        GateCase{"MailLowByteDiffers", ALL_FLAGS, KIND_MAIL, SEEN_MAIL ^ 0x01, true, true},
        GateCase{"MailHighByteDiffers", ALL_FLAGS, KIND_MAIL, SEEN_MAIL ^ 0x80000000u, true, true},
        GateCase{"MailIdEqualToSeenNotice", ALL_FLAGS, KIND_MAIL, SEEN_NOTICE, true, true},
        GateCase{"SeenNotice", ALL_FLAGS, KIND_USER_NOTICE, SEEN_NOTICE, false, false},
        GateCase{"NoticeIdEqualToSeenMail", ALL_FLAGS, KIND_USER_NOTICE, SEEN_MAIL, true, true},
        GateCase{"MessageNeverCompared", ALL_FLAGS, KIND_MESSAGE, SEEN_MAIL, true, true},
        GateCase{"TonesWithoutBanner", FLAG_ACTIVE | FLAG_BEEP, KIND_MAIL, 1, true, false},
        GateCase{"BannerWithoutTones", FLAG_ACTIVE | FLAG_BANNER, KIND_MAIL, 1, false, true},
        GateCase{"ActiveOnly", FLAG_ACTIVE | 0xF8, KIND_MAIL, 1, false, false},
        GateCase{"UnusedBitsIgnored", 0xFF, KIND_MAIL, 1, true, true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Banner, FlagsChangedWhileTheTonesPlayCountAtTheNextTest) {
    BannerBench bench;
    machine::Machine& m = bench.machine;
    // Another program switches the banner off during the second tone.
    m.schedule(m.now() + 3 * machine::Machine::TICK_CYCLES,
               [&] { bench.program.set_flags(FLAG_ACTIVE | FLAG_BEEP); });

    EXPECT_EQ(bench.program.show("Switched off", KIND_MAIL, 1), 6u);

    EXPECT_EQ(bench.tone_count(), 3u);
    EXPECT_TRUE(bench.text_stores().empty());
}

TEST(BannerTones, ThreeTonesOfTwoTicksEachOneStraightAfterTheOther) {
    BannerBench bench;
    bench.program.set_flags(FLAG_ACTIVE | FLAG_BEEP);
    bench.program.show("Tones", KIND_MAIL, 1);

    const auto tones = bench.machine.trace().events("tone");
    ASSERT_EQ(tones.size(), 3u);
    const std::uint32_t expected_hz[] = {742, 594, 742};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(tones[k]["hz"], expected_hz[k]);
        EXPECT_EQ(tones[k]["end_tick"].get<std::uint64_t>() -
                      tones[k]["start_tick"].get<std::uint64_t>(),
                  2u);
        if (k > 0) {
            EXPECT_EQ(tones[k]["start_tick"], tones[k - 1]["end_tick"]);
        }
    }
    EXPECT_FALSE(bench.machine.pit().sounding());
}

} // namespace
} // namespace common_test
