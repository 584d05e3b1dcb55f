// The poll cycle's gates and its problem banner: the flags byte taken whole, the first poll that
// only records, a notice text that re-arms the problem banner, and a failed notice read counted
// like any other failure.
#include "file_call_faults.h"
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

#include <string>

namespace shrwatch_test {

using test_support::POLL_TICKS;
using test_support::replace_file;
using test_support::Rig;
using test_support::sysalrt_dat;
using test_support::write_mailbox;

namespace {

int opens_since(const Rig& rig, std::size_t from) {
    const auto calls = rig.events("dos");
    int opens = 0;
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i]["fn"] == "3D" && calls[i]["program"] == "SHRWATCH")
            ++opens;
    return opens;
}

// --- the flags byte gates the poll as a whole ---------------------------------------------------

struct FlagsCase {
    const char* name;
    std::uint8_t flags;
    bool reads;
};

class FlagsGate : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(FlagsGate, PollReadsTheFilesWheneverAnyBitIsSet) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "BOB", 7, "Old news");
    rig.start();
    rig.wait_ticks(2);
    rig.ws().launcher().set_flags(rig.psp(), GetParam().flags);
    const std::size_t from = rig.events("dos").size();
    const int runs_before = rig.worker_runs();
    rig.wait_ticks(POLL_TICKS);
    ASSERT_EQ(rig.worker_runs(), runs_before + 1);
    EXPECT_EQ(opens_since(rig, from) > 0, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Bytes, FlagsGate,
                         ::testing::Values(FlagsCase{"Zero", 0x00, false},
                                           FlagsCase{"OnlyBitThree", 0x08, true},
                                           FlagsCase{"OnlyBitSeven", 0x80, true},
                                           FlagsCase{"AllUnusedBits", 0xF8, true},
                                           FlagsCase{"OnlyBanner", 0x04, true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// With only unused bits set, a poll records and compares as ever; it is show_banner that stays
// quiet. The mail that came meanwhile is announced once notices are wanted again.
TEST(FlagsGate, UnusedBitsKeepTheMailboxFollowed) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "BOB", 7, "Old news");
    rig.start();
    rig.ws().launcher().set_flags(rig.psp(), 0x80); // before the first poll
    rig.wait_ticks(2);
    write_mailbox(rig.dirs, 2, 101, "ALICE", 7, "Old news");
    rig.wait_ticks(POLL_TICKS);
    EXPECT_EQ(rig.banners(), 0);
    rig.ws().launcher().set_flags(rig.psp(), 0x87);
    write_mailbox(rig.dirs, 3, 102, "CAROL", 7, "Old news");
    rig.wait_ticks(POLL_TICKS);
    EXPECT_TRUE(rig.row_started_with("* * * CAROL has sent you new mail * * *"));
    EXPECT_EQ(rig.banners(), 1);
}

// --- the flags byte 0 at the first poll ----------------------------------------------------------

TEST(FirstPoll, WaitsForAPollWithFlagsSetAndThatOneOnlyRecords) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "BOB", 7, "Old news");
    rig.start();
    rig.ws().launcher().set_flags(rig.psp(), 0x00); // before the first poll
    rig.wait_ticks(2);
    rig.wait_ticks(POLL_TICKS);
    // What the mailbox holds when notices are switched on is what the first real poll records.
    write_mailbox(rig.dirs, 2, 101, "ALICE", 8, "Meet CAROL");
    rig.ws().launcher().set_flags(rig.psp(), 0x07);
    rig.wait_ticks(POLL_TICKS);
    rig.wait_ticks(POLL_TICKS);
    EXPECT_EQ(rig.banners(), 0);
    EXPECT_TRUE(rig.tone_hz().empty());

    write_mailbox(rig.dirs, 3, 102, "DAVE", 8, "Meet CAROL");
    rig.wait_ticks(POLL_TICKS);
    EXPECT_TRUE(rig.row_started_with("* * * DAVE has sent you new mail * * *"));
    EXPECT_EQ(rig.banners(), 1);
}

// --- the problem banner and the notice step -----------------------------------------------------

// A rig whose first poll has recorded mail 100 from BOB and notice 7.
struct NoticeStep : ::testing::Test {
    NoticeStep() {
        write_mailbox(rig.dirs, 1, 100, "BOB", 7, "Old news");
        rig.start();
        rig.wait_ticks(2);
    }
    void next_poll() { rig.wait_ticks(POLL_TICKS); }
    void fail_header_with(std::uint16_t code) {
        rig.ws().dos().inject_open_error(code, 1);
        next_poll();
    }
    // A new notice whose text cannot be read: with the mail unchanged, the poll's third open
    // and third read are those of the notice text.
    void new_notice_failing(std::uint32_t id, std::uint8_t function, std::uint16_t code) {
        replace_file(rig.dirs.parent() / "SYSALRT.DAT", sysalrt_dat(id, "Meet CAROL"));
        faults.fail_nth(3, code, {function});
        next_poll();
        faults.fail_nth(0, 0);
    }
    Rig rig;
    FileCallFaults faults{rig};
};

TEST_F(NoticeStep, NoticeTextRearmsTheProblemBanner) {
    fail_header_with(2);
    fail_header_with(2);
    ASSERT_EQ(rig.problem_banners(), 1);
    fail_header_with(2);
    EXPECT_EQ(rig.problem_banners(), 1);

    replace_file(rig.dirs.parent() / "SYSALRT.DAT", sysalrt_dat(8, "Meet CAROL"));
    next_poll();
    EXPECT_TRUE(rig.row_started_with("New User Notice: Meet CAROL * * *"));
    fail_header_with(2);
    EXPECT_EQ(rig.problem_banners(), 2);
}

class FailedNoticeRead : public NoticeStep, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(FailedNoticeRead, CountsTowardsTheProblemBanner) {
    // The failed read shows nothing; a failure with the same code after it shows the problem.
    new_notice_failing(8, GetParam(), 5);
    EXPECT_EQ(rig.banners(), 0);
    fail_header_with(5);
    EXPECT_EQ(rig.problem_banners(), 1);
    // The notice whose text could not be read is not tried again.
    next_poll();
    EXPECT_EQ(rig.banners(), 1);
}

TEST_P(FailedNoticeRead, TwiceWithTheSameCodeShowsTheProblem) {
    new_notice_failing(8, GetParam(), 5);
    new_notice_failing(9, GetParam(), 5);
    EXPECT_EQ(rig.problem_banners(), 1);
    EXPECT_EQ(rig.banners(), 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedNoticeRead, ::testing::Values(0x3D, 0x3F),
                         [](const auto& case_info) {
                             return std::string(case_info.param == 0x3D ? "Open" : "Read");
                         });

} // namespace
} // namespace shrwatch_test
