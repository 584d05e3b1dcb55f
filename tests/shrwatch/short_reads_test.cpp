// Reads that give fewer bytes than asked, as a damaged or half-written mailbox gives them, seen
// on the screen: what a read did not deliver never shows. A header slot that the read did not
// deliver whole counts as untagged, a notice id or an entry count cut short fails its read, and
// a sender's name or a notice text shows no more of itself than its read delivered, whatever
// its length byte says and whatever the buffer held from the banner before.
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace shrwatch_test {

using test_support::MailboxDirs;
using test_support::msgs_dat;
using test_support::msgs_idx;
using test_support::POLL_TICKS;
using test_support::replace_file;
using test_support::Rig;
using test_support::row_showed_exactly;
using test_support::sysalrt_dat;
using test_support::write_mailbox;

namespace {

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

constexpr const char* ALICE_MAIL = "* * * ALICE has sent you new mail * * *";

// --- the header table ----------------------------------------------------------------------

// MSGS.DAT that ends inside the header table: three slots, with the sender's field of a record
// at offset 26 right after them, 90 bytes in all.
std::vector<std::uint8_t> short_msgs_dat(std::uint16_t watch_word, std::uint32_t mail_id,
                                         const std::string& sender) {
    return cut(msgs_dat({{2, watch_word, mail_id}}, {{26, sender, {}}}), 20 + 3 * 12 + 34);
}

void write_short_mailbox(const MailboxDirs& dirs, std::uint16_t watch_word, std::uint32_t mail_id,
                         const std::string& sender) {
    replace_file(dirs.user() / "MSGS.DAT", short_msgs_dat(watch_word, mail_id, sender));
    replace_file(dirs.user() / "MSGS.IDX", msgs_idx(1, {{mail_id, 26}}));
    replace_file(dirs.parent() / "SYSALRT.DAT", sysalrt_dat(7, "Old news"));
}

TEST(ShortReads, HeaderTableEndingAfterThreeSlotsIsRead) {
    Rig rig;
    write_short_mailbox(rig.dirs, 1, 100, "BOB");
    rig.start();
    rig.wait_ticks(2);
    write_short_mailbox(rig.dirs, 2, 101, "ALICE");
    rig.wait_ticks(POLL_TICKS);
    rig.wait_ticks(POLL_TICKS);
    EXPECT_TRUE(rig.row_started_with(ALICE_MAIL));
    EXPECT_EQ(rig.banners(), 1);
    EXPECT_EQ(rig.problem_banners(), 0);
}

// A short MSGS.DAT whose only whole tagged slot names mail 101 from ALICE, and the index for it.
struct ShortHeader {
    const char* name;
    std::vector<std::uint8_t> dat;
    std::vector<std::uint8_t> idx;
};

void PrintTo(const ShortHeader& files, std::ostream* out) {
    *out << files.name;
}

class ShortHeaderTable : public ::testing::TestWithParam<ShortHeader> {};

// The first poll reads a whole table: slots 3 and 10 tagged with mail 90, below slot 20, which
// wins with mail 100. Slots 3 and 10 stay in the table as they were read, tag and all. Had the
// short table that follows let them count, mail 90 would be looked up (it has no entry any
// more) in place of ALICE's.
TEST_P(ShortHeaderTable, CountsOnlyTheSlotsItDeliveredWhole) {
    Rig rig;
    replace_file(rig.dirs.user() / "MSGS.DAT",
                 msgs_dat({{3, 1, 90}, {10, 1, 90}, {20, 1, 100}},
                          {{1000, "EARLIER", {}}, {1100, "BOB", {}}}));
    replace_file(rig.dirs.user() / "MSGS.IDX", msgs_idx(2, {{90, 1000}, {100, 1100}}));
    replace_file(rig.dirs.parent() / "SYSALRT.DAT", sysalrt_dat(7, "Old news"));
    rig.start();
    rig.wait_ticks(2);
    const std::string own_row = rig.top_row_now();
    replace_file(rig.dirs.user() / "MSGS.DAT", GetParam().dat);
    replace_file(rig.dirs.user() / "MSGS.IDX", GetParam().idx);
    rig.wait_ticks(POLL_TICKS);
    EXPECT_TRUE(row_showed_exactly(rig, ALICE_MAIL, own_row));
    EXPECT_EQ(rig.banners(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ShortHeaderTable,
    ::testing::Values(
        // 70 bytes of the table: slots 0 to 4 whole (ALICE's name lies over slot 3), and 10 bytes
        // of slot 5. Slot 10 lies beyond.
        ShortHeader{"EndingBelowAnOldTaggedSlot", short_msgs_dat(2, 101, "ALICE"),
                    msgs_idx(1, {{101, 26}})},
        // Slot 0 names mail 101, whose sender's field lies over slot 1; slot 3 is tagged, but the
        // file ends after its watch_word, where its newest_mail_id would begin.
        ShortHeader{"EndingInsideATaggedSlot",
                    cut(msgs_dat({{0, 2, 101}, {3, 3, 90}}, {{2, "ALICE", {}}}), 20 + 3 * 12 + 6),
                    msgs_idx(1, {{101, 2}})}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- the notice id ---------------------------------------------------------------------------

// SYSALRT.DAT cut short inside its notice id: the read fails as that of an empty file does, so
// the poll announces nothing, not even the new mail, and the problem shows at the second such
// poll. The bytes of the id recorded before, 0x11223344, mixed with the bytes read would make
// ids that look new, each announced with whatever text the buffer held.
class ShortNoticeId : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ShortNoticeId, FailsTheReadUntilTheFileIsWhole) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "BOB", 0x11223344, "Old news");
    rig.start();
    rig.wait_ticks(2);
    write_mailbox(rig.dirs, 2, 101, "ALICE", 0x55667788, "Meet CAROL");
    const auto alert = sysalrt_dat(0x55667788, "Meet CAROL");
    replace_file(rig.dirs.parent() / "SYSALRT.DAT", cut(alert, GetParam()));
    for (int poll = 0; poll < 3; ++poll)
        rig.wait_ticks(POLL_TICKS);
    EXPECT_EQ(rig.banners_starting_with("New User Notice:"), 0);
    EXPECT_EQ(rig.problem_banners(), 1);
    EXPECT_EQ(rig.banners(), 1);

    // Whole again: the mail and the notice that waited behind the failed reads come.
    replace_file(rig.dirs.parent() / "SYSALRT.DAT", alert);
    rig.wait_ticks(POLL_TICKS);
    EXPECT_TRUE(rig.row_started_with(ALICE_MAIL));
    EXPECT_TRUE(rig.row_started_with("New User Notice: Meet CAROL * * *"));
    EXPECT_EQ(rig.banners(), 3);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ShortNoticeId, ::testing::Values(1u, 2u, 3u));

// --- texts ---------------------------------------------------------------------------------

// A file that ends before the text its length byte announces, and the banner it makes.
struct ShortText {
    const char* name;
    std::vector<std::uint8_t> dat;
    std::vector<std::uint8_t> idx;
    const char* shown;
};

void PrintTo(const ShortText& files, std::ostream* out) {
    *out << files.name;
}

class ShortSender : public ::testing::TestWithParam<ShortText> {};

// Mail 101 from BOB has just been announced, so the text buffer still holds his banner.
TEST_P(ShortSender, ShowsOnlyTheNameBytesRead) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "FIRST", 7, "Old news");
    rig.start();
    rig.wait_ticks(2);
    const std::string own_row = rig.top_row_now();
    write_mailbox(rig.dirs, 2, 101, "BOB", 7, "Old news");
    rig.wait_ticks(POLL_TICKS);
    replace_file(rig.dirs.user() / "MSGS.DAT", GetParam().dat);
    replace_file(rig.dirs.user() / "MSGS.IDX", GetParam().idx);
    rig.wait_ticks(POLL_TICKS);
    EXPECT_TRUE(row_showed_exactly(rig, "* * * BOB has sent you new mail * * *", own_row));
    EXPECT_TRUE(row_showed_exactly(rig, GetParam().shown, own_row));
    EXPECT_EQ(rig.banners(), 2);
}

// Mail 102's record at 500: its sender's field holds ALICE, but the file may end first.
std::vector<std::uint8_t> alice_at_500(std::size_t size) {
    return cut(msgs_dat({{0, 3, 102}}, {{500, "ALICE", {}}}), size);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShortSender,
    ::testing::Values(ShortText{"RecordPastTheEnd", msgs_dat({{0, 3, 102}}, {}),
                                msgs_idx(1, {{102, 5000}}), "* * *  has sent you new mail * * *"},
                      ShortText{"LengthByteAlone", alice_at_500(500 + 30 + 1),
                                msgs_idx(1, {{102, 500}}), "* * *  has sent you new mail * * *"},
                      ShortText{"NameCutShort", alice_at_500(500 + 30 + 3),
                                msgs_idx(1, {{102, 500}}), "* * * AL has sent you new mail * * *"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

class ShortNoticeText : public ::testing::TestWithParam<ShortText> {};

// Notice 8, "Welcome BOB", has just been announced, so the text buffer still holds its banner.
TEST_P(ShortNoticeText, ShowsOnlyTheTextBytesRead) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "BOB", 7, "Old news");
    rig.start();
    rig.wait_ticks(2);
    const std::string own_row = rig.top_row_now();
    replace_file(rig.dirs.parent() / "SYSALRT.DAT", sysalrt_dat(8, "Welcome BOB"));
    rig.wait_ticks(POLL_TICKS);
    replace_file(rig.dirs.parent() / "SYSALRT.DAT", GetParam().dat);
    rig.wait_ticks(POLL_TICKS);
    EXPECT_TRUE(row_showed_exactly(rig, "New User Notice: Welcome BOB * * *", own_row));
    EXPECT_TRUE(row_showed_exactly(rig, GetParam().shown, own_row));
    EXPECT_EQ(rig.banners(), 2);
}

// Notice 9 with the text "Good news", cut to `size` bytes.
std::vector<std::uint8_t> good_news(std::size_t size) {
    return cut(sysalrt_dat(9, "Good news"), size);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShortNoticeText,
    ::testing::Values(ShortText{"IdAlone", good_news(4), {}, "New User Notice:  * * *"},
                      ShortText{"LengthByteAlone", good_news(5), {}, "New User Notice:  * * *"},
                      ShortText{"TextCutShort", good_news(9), {}, "New User Notice: Good * * *"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- the index's entry count -------------------------------------------------------------------

// MSGS.IDX of 0 or 1 bytes holds no whole count: the lookup fails as an empty read does (1),
// not as a search without a match (518). So an empty SYSALRT.DAT at the next poll repeats the
// failure, and the problem shows.
class ShortEntryCount : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ShortEntryCount, FailsTheLookupAsAnEmptyRead) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "BOB", 7, "Old news");
    rig.start();
    rig.wait_ticks(2);
    write_mailbox(rig.dirs, 2, 101, "ALICE", 7, "Old news");
    replace_file(rig.dirs.user() / "MSGS.IDX", cut(msgs_idx(1, {{101, 404}}), GetParam()));
    rig.wait_ticks(POLL_TICKS);
    EXPECT_EQ(rig.banners(), 0);
    replace_file(rig.dirs.parent() / "SYSALRT.DAT", {});
    rig.wait_ticks(POLL_TICKS);
    EXPECT_EQ(rig.problem_banners(), 1);
    EXPECT_EQ(rig.banners(), 1);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ShortEntryCount, ::testing::Values(0u, 1u));

} // namespace
} // namespace shrwatch_test
