// The poll cycle as the user sees it: what is announced, and when the problem banner comes.
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

namespace shrwatch_test {

using test_support::msgs_dat;
using test_support::POLL_TICKS;
using test_support::replace_file;
using test_support::Rig;
using test_support::RigOptions;
using test_support::sysalrt_dat;
using test_support::write_mailbox;

namespace {

// A rig whose first poll has recorded a mailbox with mail 100 from BOB and notice 7.
struct Polling : ::testing::Test {
    explicit Polling(RigOptions options = {}) : rig(options) {
        write_mailbox(rig.dirs, 1, 100, "BOB", 7, "Old news");
        rig.start();
        rig.wait_ticks(2);
    }
    // Until just after the next poll.
    void next_poll() { rig.wait_ticks(POLL_TICKS); }
    void fail_next_poll_with(std::uint16_t code) {
        // Every try of the poll's first open fails: three tries for error 13, one otherwise.
        rig.ws().dos().inject_open_error(code, code == 13 ? 3 : 1);
        next_poll();
    }
    int problem_banners() { return rig.problem_banners(); }
    Rig rig;
};

TEST_F(Polling, SameFailureTwiceShowsTheProblemOnceUntilATextRearmsIt) {
    fail_next_poll_with(2);
    EXPECT_EQ(problem_banners(), 0);
    fail_next_poll_with(2);
    EXPECT_EQ(problem_banners(), 1);
    fail_next_poll_with(2);
    fail_next_poll_with(2);
    EXPECT_EQ(problem_banners(), 1);

    // A mail handed to the banner arms it again; last_error still holds 2 after the successes.
    write_mailbox(rig.dirs, 2, 101, "ALICE", 7, "Old news");
    next_poll();
    next_poll();
    EXPECT_TRUE(rig.row_started_with("* * * ALICE has sent you new mail * * *"));
    fail_next_poll_with(2);
    EXPECT_EQ(problem_banners(), 2);
}

TEST_F(Polling, AlternatingFailuresNeverShowTheProblem) {
    for (int code : {2, 3, 2, 3, 2, 3})
        fail_next_poll_with(static_cast<std::uint16_t>(code));
    EXPECT_EQ(problem_banners(), 0);
}

TEST_F(Polling, FailedLookupPostponesTheNewNoticeByOnePoll) {
    // Mail 555 is named by the header but has no index entry: 518, and no notice this poll.
    replace_file(rig.dirs.user() / "MSGS.DAT", msgs_dat({{0, 2, 555}}, {}));
    replace_file(rig.dirs.parent() / "SYSALRT.DAT", sysalrt_dat(8, "Meet CAROL"));
    next_poll();
    EXPECT_EQ(rig.banners(), 0);
    next_poll();
    EXPECT_TRUE(rig.row_started_with("New User Notice: Meet CAROL * * *"));
    EXPECT_EQ(rig.banners(), 1);
    // The failed lookup is not repeated for the same values.
    next_poll();
    EXPECT_EQ(rig.banners(), 1);
}

TEST_F(Polling, MailAndNoticeInOnePollComeMailFirst) {
    write_mailbox(rig.dirs, 2, 101, "ALICE", 8, "Meet CAROL");
    next_poll();
    rig.wait_seconds(20);
    EXPECT_EQ(rig.banners(), 2);
    EXPECT_TRUE(rig.row_started_with("* * * ALICE has sent you new mail * * *"));
    EXPECT_TRUE(rig.row_started_with("New User Notice: Meet CAROL * * *"));
}

TEST_F(Polling, FlagsByteZeroStopsPollingWithoutForgetting) {
    rig.ws().launcher().set_flags(rig.psp(), 0x00);
    write_mailbox(rig.dirs, 2, 101, "ALICE", 7, "Old news");
    next_poll();
    next_poll();
    EXPECT_EQ(rig.banners(), 0);
    rig.ws().launcher().set_flags(rig.psp(), 0x07);
    next_poll();
    EXPECT_TRUE(rig.row_started_with("* * * ALICE has sent you new mail * * *"));
}

TEST_F(Polling, ChangedWatchWordAnnouncesTheSameMailAgain) {
    write_mailbox(rig.dirs, 2, 100, "BOB", 7, "Old news");
    next_poll();
    EXPECT_TRUE(rig.row_started_with("* * * BOB has sent you new mail * * *"));
}

struct SeenIds : Polling {
    static RigOptions seen() {
        RigOptions options;
        options.seen_mail_id = 101;
        options.seen_notice_id = 8;
        return options;
    }
    SeenIds() : Polling(seen()) {}
};

TEST_F(SeenIds, SuppressTheBannerButStillRearmTheProblemBanner) {
    fail_next_poll_with(2);
    fail_next_poll_with(2);
    ASSERT_EQ(problem_banners(), 1);
    write_mailbox(rig.dirs, 2, 101, "ALICE", 8, "Meet CAROL"); // both already seen
    next_poll();
    EXPECT_EQ(rig.banners(), 1);
    EXPECT_TRUE(rig.tone_hz().size() == 3); // only the problem banner's tones
    fail_next_poll_with(2);
    EXPECT_EQ(problem_banners(), 2);
}

TEST_F(SeenIds, OneDifferingByteLetsTheNoticeThrough) {
    rig.ws().launcher().set_seen_mail_id(rig.psp(), 101 ^ 0x01000000);
    write_mailbox(rig.dirs, 2, 101, "ALICE", 7, "Old news");
    next_poll();
    EXPECT_TRUE(rig.row_started_with("* * * ALICE has sent you new mail * * *"));
}

} // namespace
} // namespace shrwatch_test
