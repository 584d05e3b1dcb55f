// The mailbox files as they may stand on the shared drive, built byte by byte: which slot,
// which index entry and which sender the watcher takes, and what a damaged file gives.
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

namespace shrwatch_test {

using test_support::IndexEntry;
using test_support::msgs_dat;
using test_support::msgs_idx;
using test_support::PROBLEM;
using test_support::replace_file;
using test_support::Rig;
using test_support::SenderRecord;
using test_support::sysalrt_dat;
using test_support::write_mailbox;

namespace {

// After a first poll that recorded mail 1, the files of the case are put in place; the
// following poll announces what the watcher made of them.
struct MailboxCase {
    const char* name;
    std::vector<std::uint8_t> dat;
    std::vector<std::uint8_t> idx;
    const char* announced; // the start of the row, or nullptr for no banner
};

std::vector<IndexEntry> numbered(std::uint32_t count, std::uint32_t first_id) {
    std::vector<IndexEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i)
        entries.push_back({first_id + i, 1000 + 64 * i});
    return entries;
}

std::vector<SenderRecord> senders_for(const std::vector<IndexEntry>& entries) {
    std::vector<SenderRecord> records;
    for (const IndexEntry& entry : entries)
        if (entry.record_offset != 0) // offset 0 would lie over the header table
            records.push_back({entry.record_offset, "USER" + std::to_string(entry.mail_id), {}});
    return records;
}

std::vector<MailboxCase> mailbox_cases() {
    std::vector<MailboxCase> cases;
    cases.push_back({"HighestTaggedSlotWins",
                     msgs_dat({{5, 9, 50}, {20, 9, 60}, {25, 9, 70, false}},
                              {{1000, "FIVE", {}}, {1100, "TWENTY", {}}}),
                     msgs_idx(2, {{50, 1000}, {60, 1100}}),
                     "* * * TWENTY has sent you new mail * * *"});
    // 25 entries: blocks from 15, 5 and 0; id 203 is only in the last one, which searches
    // entries 5 to 9 a second time.
    auto many = numbered(25, 200);
    cases.push_back({"TwentyFiveEntriesThreeBlocks", msgs_dat({{0, 9, 203}}, senders_for(many)),
                     msgs_idx(25, many), "* * * USER203 has sent you new mail * * *"});
    auto repeated = numbered(10, 300);
    repeated[4] = {302, 2000};
    cases.push_back({"RepeatedIdEarlierEntryWins",
                     msgs_dat({{0, 9, 302}},
                              [&] {
                                  auto records = senders_for(repeated);
                                  records.push_back({2000, "LATER", {}});
                                  return records;
                              }()),
                     msgs_idx(10, repeated), "* * * USER302 has sent you new mail * * *"});
    // The newest block names the mail with record offset 0: the search goes on to older ones.
    auto zero = numbered(20, 400);
    zero[15] = {403, 0};
    cases.push_back({"RecordOffsetZeroSearchesOlderBlocks",
                     msgs_dat({{0, 9, 403}}, senders_for(zero)), msgs_idx(20, zero),
                     "* * * USER403 has sent you new mail * * *"});
    cases.push_back({"SenderOfLengthZero", msgs_dat({{0, 9, 500}}, {{1000, "", {}}}),
                     msgs_idx(1, {{500, 1000}}), "* * *  has sent you new mail * * *"});
    // A count of 7 with ten entries present: the block takes every entry its bytes give.
    auto beyond = numbered(10, 600);
    cases.push_back({"EntriesBeyondTheCountAreSearched",
                     msgs_dat({{0, 9, 609}}, senders_for(beyond)), msgs_idx(7, beyond),
                     "* * * USER609 has sent you new mail * * *"});
    cases.push_back({"NoEntryForTheMail", msgs_dat({{0, 9, 700}}, {}), msgs_idx(0, {}), nullptr});
    return cases;
}

class MailboxFiles : public ::testing::TestWithParam<MailboxCase> {};

TEST_P(MailboxFiles, AnnouncesWhatTheFilesName) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    rig.wait_ticks(2);
    replace_file(rig.dirs.user() / "MSGS.DAT", GetParam().dat);
    replace_file(rig.dirs.user() / "MSGS.IDX", GetParam().idx);
    rig.wait_ticks(1000);
    if (GetParam().announced != nullptr) {
        EXPECT_TRUE(rig.row_started_with(GetParam().announced));
        EXPECT_EQ(rig.banners(), 1);
    } else {
        EXPECT_EQ(rig.banners(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MailboxFiles, ::testing::ValuesIn(mailbox_cases()),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A damaged file fails the header read in the same way at every poll: the second failure
// shows the problem banner, so the code is the same each time.
struct DamageCase {
    const char* name;
    std::vector<std::uint8_t> dat;
    std::vector<std::uint8_t> alert;
};

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, FailTheSameWayAtEveryPoll) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    replace_file(rig.dirs.user() / "MSGS.DAT", GetParam().dat);
    replace_file(rig.dirs.parent() / "SYSALRT.DAT", GetParam().alert);
    rig.start();
    rig.wait_ticks(2);
    EXPECT_EQ(rig.banners(), 0);
    rig.wait_ticks(1000);
    EXPECT_TRUE(rig.row_started_with(PROBLEM));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFiles,
    ::testing::Values(
        DamageCase{"MsgsDatOfTwentyBytes", std::vector<std::uint8_t>(20, 0), sysalrt_dat(1, "x")},
        DamageCase{"EmptyMsgsDat", {}, sysalrt_dat(1, "x")},
        DamageCase{"NoTaggedSlot", msgs_dat({{0, 1, 1, false}}, {}), sysalrt_dat(1, "x")},
        DamageCase{"EmptySysalrt", msgs_dat({{0, 1, 1}}, {}), {}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The open is tried three times when the network answers "invalid data" (13).
TEST(MailboxFiles, ErrorThirteenIsTriedThreeTimes) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    rig.wait_ticks(2);
    write_mailbox(rig.dirs, 2, 2, "SECOND", 0, "");
    rig.ws().dos().inject_open_error(13, 2);
    rig.wait_ticks(1000);
    EXPECT_TRUE(rig.row_started_with("* * * SECOND has sent you new mail * * *"));

    rig.ws().dos().inject_open_error(13, 3);
    rig.wait_ticks(1000);
    rig.ws().dos().inject_open_error(13, 3);
    rig.wait_ticks(1000);
    EXPECT_TRUE(rig.row_started_with(PROBLEM));
}

TEST(MailboxFiles, OpensTheUserFilesAndTheAlertFileAboveThem) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    rig.wait_ticks(2);
    std::vector<std::string> opened;
    for (const auto& event : rig.events("dos"))
        if (event["fn"] == "3D" && event.contains("path"))
            opened.push_back(event["path"]);
    EXPECT_EQ(opened, (std::vector<std::string>{"F:\\MAILBOX\\USER0001.MBX\\MSGS.DAT",
                                                "F:\\MAILBOX\\SYSALRT.DAT"}));
}

} // namespace
} // namespace shrwatch_test

namespace shrwatch_test {
namespace {

// Files of random length and content, and random counts and offsets inside otherwise valid
// files: every poll ends with a defined outcome, and nothing the machine watches goes wrong.
TEST(MailboxFiles, RandomDamageNeverBreaksThePc) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    rig.wait_ticks(2);
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto noise = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(next());
        return bytes;
    };
    for (int round = 0; round < 24; ++round) {
        std::vector<IndexEntry> entries;
        for (std::uint32_t i = 0, n = next() % 30; i < n; ++i)
            entries.push_back({next() % 8, next() % 3000});
        auto dat = msgs_dat(
            {{static_cast<int>(next() % 32), static_cast<std::uint16_t>(round), next() % 8}},
            {{next() % 2000 + 404, std::string(next() % 40, 'x'),
              static_cast<std::uint8_t>(next())}});
        auto idx = msgs_idx(static_cast<std::int16_t>(next()), entries);
        auto alert = sysalrt_dat(next(), std::string(next() % 300, 'n'));
        switch (round % 4) { // a quarter of the rounds get a file of pure noise
        case 1:
            dat = noise(next() % 600);
            break;
        case 2:
            idx = noise(next() % 700);
            break;
        case 3:
            alert = noise(next() % 10);
            break;
        default:
            break;
        }
        replace_file(rig.dirs.user() / "MSGS.DAT", dat);
        replace_file(rig.dirs.user() / "MSGS.IDX", idx);
        replace_file(rig.dirs.parent() / "SYSALRT.DAT", alert);
        rig.wait_ticks(1000);
    }
    EXPECT_EQ(rig.top_row_now().size(), 160u);
    EXPECT_FALSE(rig.ws().launcher().resident_copies().empty());
}

} // namespace
} // namespace shrwatch_test
