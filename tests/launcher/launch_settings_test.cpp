// The launch block as the launcher lays it out: every field at its PSP offset, little-endian.
#include "launcher/launch_settings.h"

#include <gtest/gtest.h>

namespace {

using launcher::build_launch_block;
using launcher::LaunchSettings;

std::uint8_t at(const launcher::LaunchBlockBytes& block, std::size_t psp_offset) {
    return block[psp_offset - 0x80];
}

TEST(LaunchBlock, EveryFieldAtItsOffset) {
    LaunchSettings settings;
    ASSERT_TRUE(launcher::set_mailbox_path(settings, "F:\\MAILBOX\\USER0001.MBX"));
    settings.flags = 0x06;
    settings.seen_mail_id = 0x11223344;
    settings.seen_notice_id = 0x55667788;
    settings.zone_name = "Ops";
    settings.fetch_word = -2;
    settings.center_id = {'0', '0', '0', '0', '1', '2', 'A', 'F'};
    settings.mailbox_id = {'D', 'E', 'A', 'D', 'B', 'E', 'E', 'F'};
    const auto block = build_launch_block(settings);

    EXPECT_EQ(at(block, 0x83), 1);
    EXPECT_EQ(at(block, 0x8B), 'F');
    EXPECT_EQ(at(block, 0x8B + 22), 'X');
    EXPECT_EQ(at(block, 0x8B + 23), 0);
    EXPECT_EQ(at(block, 0xA9), 'O');
    EXPECT_EQ(at(block, 0xAC), 0x02); // the mark the watcher turns into a NUL
    EXPECT_EQ(at(block, 0xAE), 0x44); // least significant byte first
    EXPECT_EQ(at(block, 0xB1), 0x11);
    EXPECT_EQ(at(block, 0xB2), 0x88);
    EXPECT_EQ(at(block, 0xDE), 0xFE);
    EXPECT_EQ(at(block, 0xDF), 0xFF);
    EXPECT_EQ(at(block, 0xE1 + 7), 'F');
    EXPECT_EQ(at(block, 0xEB), 'D');
    EXPECT_EQ(at(block, 0xFD), 0x06);
    // The resident program writes its own marker; the launcher leaves room for it.
    EXPECT_EQ(at(block, 0xF9), 0);
}

TEST(LaunchBlock, RawPathBytesGoInAsTheyAre) {
    LaunchSettings settings;
    for (std::size_t i = 0; i < settings.mailbox_path.size(); ++i)
        settings.mailbox_path[i] = static_cast<std::uint8_t>(0xE0 + i);
    const auto block = build_launch_block(settings);
    for (std::size_t i = 0; i < settings.mailbox_path.size(); ++i)
        EXPECT_EQ(at(block, 0x8B + i), 0xE0 + i);
}

TEST(LaunchBlock, LongZoneRunsOverTheSeenIds) {
    LaunchSettings settings;
    settings.seen_mail_id = 0xFFFFFFFF;
    settings.zone_name = "Engineering";
    const auto block = build_launch_block(settings);
    EXPECT_EQ(at(block, 0xAE), 'e'); // "Engi" then "neering" over seen_mail_id
    EXPECT_EQ(at(block, 0xA9 + 11), 0x02);
}

// The block holds no more of a zone than NBP's 32 characters, and its end mark: nothing of the
// zone reaches past 0xC9, whatever the settings hold.
TEST(LaunchBlock, AZoneLongerThanThirtyTwoCharactersIsCutThere) {
    LaunchSettings settings;
    settings.zone_name = std::string(32, 'Z') + "overlong";
    const auto block = build_launch_block(settings);
    EXPECT_EQ(at(block, 0xC8), 'Z');
    EXPECT_EQ(at(block, 0xC9), 0x02);
    for (std::size_t offset = 0xCA; offset < 0xDE; ++offset)
        EXPECT_EQ(at(block, offset), 0) << offset;
}

TEST(LaunchBlock, BytesWrittenLastGoOverTheFieldsInOrder) {
    LaunchSettings settings;
    settings.zone_name = "Ops";
    settings.written_last = {
        {0xA9, {'S', 'a', 'l', 'e', 's', 0x02}}, {0xAB, {'x'}}, {0xFF, {0x55}}};
    const auto block = build_launch_block(settings);
    EXPECT_EQ(at(block, 0xA9), 'S');
    EXPECT_EQ(at(block, 0xAB), 'x'); // the later one wins
    EXPECT_EQ(at(block, 0xAE), 0x02);
    EXPECT_EQ(at(block, 0xFF), 0x55);
}

class MailboxPathLength : public ::testing::TestWithParam<const char*> {};

TEST_P(MailboxPathLength, AnythingButTwentyThreeCharactersIsRefused) {
    LaunchSettings settings;
    const auto set = launcher::set_mailbox_path(settings, GetParam());
    ASSERT_FALSE(set);
    EXPECT_NE(set.error().find("exactly 23 characters"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MailboxPathLength,
                         ::testing::Values("", "F:\\MAILBOX\\USER0001.MB",
                                           "F:\\MAILBOX\\USER0001.MBXX"));

} // namespace
