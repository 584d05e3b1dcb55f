// SHRWATCH started by the launcher, and every way its start-up can fail.
#include "center/mailbox_store.h"
#include "shrwatch/state.h"
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

namespace shrwatch_test {

using test_support::MailboxDirs;
using test_support::Rig;
using test_support::RigOptions;
using test_support::write_mailbox;

namespace {

constexpr std::uint8_t TIMER = shrwatch::TIMER_VECTOR, DISK = shrwatch::DISK_VECTOR,
                       IDLE = shrwatch::IDLE_VECTOR;

TEST(StartUp, GoesResidentRecordsFirstThenAnnouncesNewMail) {
    Rig rig;
    center::MailboxStore store(rig.dirs.drive, MailboxDirs::DOS_PATH);
    store.create();
    store.post_mail({"BOB", std::nullopt, "old news"});
    const std::string own_row = rig.top_row_now();

    launcher::StartReport started = rig.start();
    EXPECT_EQ(started.console, "RIZOR is now active ");
    EXPECT_TRUE(started.resident);
    EXPECT_EQ(started.exit_code, 0);
    EXPECT_EQ(rig.ws().launcher().flags(started.psp), 0x07); // the watcher set "active"

    // The first poll comes at the first tick and only records the mail that is already there.
    rig.wait_ticks(2);
    ASSERT_EQ(rig.worker_runs(), 1);
    EXPECT_EQ(rig.banners(), 0);
    EXPECT_TRUE(rig.tone_hz().empty());

    store.post_mail({"ALICE", std::nullopt, "lunch?"});
    rig.wait_seconds(60);
    EXPECT_EQ(rig.worker_runs(), 2);
    EXPECT_TRUE(rig.row_started_with("* * * ALICE has sent you new mail * * *"));
    EXPECT_EQ(rig.banners(), 1);
    EXPECT_EQ(rig.tone_hz(), (std::vector<std::uint32_t>{742, 594, 742}));
    EXPECT_EQ(rig.top_row_now(), own_row);
}

TEST(StartUp, FirstPollAtTheFirstTickAfterGoingResident) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "BOB", 0, "");
    rig.start();
    const std::uint64_t resident_at = rig.machine().ticks_since_boot();
    rig.wait_ticks(3);
    ASSERT_FALSE(rig.worker_ticks().empty());
    EXPECT_EQ(rig.worker_ticks().front(), resident_at + 1);
}

class StartedDirectly : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(StartedDirectly, PrintsItsMessageAndEndsButMarksItsPsp) {
    RigOptions options;
    options.launch_marker = GetParam();
    Rig rig(options);
    const pc::FarAddress timer_before = rig.machine().vector(TIMER);
    launcher::StartReport started = rig.start();
    EXPECT_EQ(started.console, "Run RIZOR; do not run SHRWATCH directly ");
    EXPECT_FALSE(started.resident);
    EXPECT_TRUE(rig.ws().launcher().resident_copies().empty());
    // The marker and the flag went into its own PSP before the test.
    const machine::Memory& memory = rig.machine().memory();
    EXPECT_EQ(memory.read8(pc::FarAddress{started.psp, 0xF9}), 'R');
    EXPECT_EQ(memory.read8(pc::FarAddress{started.psp, 0xFC}), 'O');
    EXPECT_EQ(memory.read8(pc::FarAddress{started.psp, 0xFD}), 0x07);
    EXPECT_EQ(rig.machine().vector(TIMER), timer_before);
}
INSTANTIATE_TEST_SUITE_P(LaunchMarkers, StartedDirectly, ::testing::Values(0, 2));

TEST(StartUp, OldDosGetsTheVersionBannerAndNothingHooked) {
    RigOptions options;
    options.dos_major = 2;
    options.dos_minor = 11;
    Rig rig(options);
    const pc::FarAddress timer_before = rig.machine().vector(TIMER);
    launcher::StartReport started = rig.start();
    EXPECT_EQ(started.console, "RIZOR is now active ");
    EXPECT_FALSE(started.resident);
    EXPECT_TRUE(rig.row_started_with("DOS Version 3.0 or later required to run RIZOR "));
    EXPECT_EQ(rig.tone_hz(), (std::vector<std::uint32_t>{742, 594, 742}));
    EXPECT_EQ(rig.machine().vector(TIMER), timer_before);
}

// Enough for the image to start, too little for the reserve it keeps when resident.
constexpr std::uint16_t TOO_LITTLE =
    0x10 + shrwatch::CODE_BYTES / 16 + shrwatch::DATA_AREA_BYTES / 16 + 32;

TEST(StartUp, TooLittleMemoryShowsItsBannerAndGivesTheVectorsBack) {
    RigOptions options;
    options.free_paragraphs = TOO_LITTLE;
    Rig rig(options);
    const pc::FarAddress before[] = {rig.machine().vector(TIMER), rig.machine().vector(DISK),
                                     rig.machine().vector(IDLE)};
    launcher::StartReport started = rig.start();
    EXPECT_EQ(started.error, 0);
    EXPECT_EQ(started.console, "RIZOR is now active ");
    EXPECT_FALSE(started.resident);
    EXPECT_TRUE(rig.row_started_with("Unable to load RIZOR because of insufficient memory "));
    EXPECT_EQ(rig.machine().vector(TIMER), before[0]);
    EXPECT_EQ(rig.machine().vector(DISK), before[1]);
    EXPECT_EQ(rig.machine().vector(IDLE), before[2]);
    rig.wait_seconds(5); // the PC runs on with nothing of the program left behind
}

TEST(StartUp, TooLittleMemoryWithBannerAndTonesOffIsNeitherShownNorHeard) {
    RigOptions options;
    options.free_paragraphs = TOO_LITTLE;
    options.flags = 0x00;
    Rig rig(options);
    launcher::StartReport started = rig.start();
    EXPECT_EQ(started.console, "RIZOR is now active ");
    EXPECT_FALSE(started.resident);
    EXPECT_EQ(rig.banners(), 0);
    EXPECT_TRUE(rig.tone_hz().empty());
}

TEST(StartUp, KeepsAllTwentyFourPathBytesBeforeTheHookCoversThem) {
    // Characters 20..23 of the path lie under the unload hook; the watcher's files must still
    // be found through the copy taken first.
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "BOB", 0, "");
    launcher::StartReport started = rig.start();
    ASSERT_TRUE(started.resident);
    const pc::FarAddress hook{rig.machine().memory().read16(pc::FarAddress{started.psp, 0xA1}),
                              rig.machine().memory().read16(pc::FarAddress{started.psp, 0x9F})};
    EXPECT_TRUE(rig.machine().is_bound(hook));
    rig.wait_ticks(2);
    write_mailbox(rig.dirs, 2, 101, "CAROL", 0, "");
    rig.wait_seconds(60);
    EXPECT_TRUE(rig.row_started_with("* * * CAROL has sent you new mail * * *"));
}

// A launch block whose path is no DOS path at all: the watcher stays resident, every open fails
// the same way, and the problem banner says so at the second poll.
TEST(StartUp, PathOfGarbageBytesGivesTheProblemBanner) {
    RigOptions options;
    std::array<std::uint8_t, 24> garbage{};
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(0x80 + 37 * i);
    options.raw_mailbox_path = garbage;
    Rig rig(options);
    launcher::StartReport started = rig.start();
    EXPECT_TRUE(started.resident);
    rig.wait_ticks(2);
    EXPECT_EQ(rig.banners(), 0);
    rig.wait_ticks(1000);
    EXPECT_TRUE(rig.row_started_with("* * * You cannot receive Alerts"));
}

} // namespace
} // namespace shrwatch_test
