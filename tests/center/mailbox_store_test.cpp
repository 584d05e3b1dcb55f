// The mailbox files are the contract with the watchers, so these tests read the bytes at their
// offsets straight from the files rather than through the store.
#include "center/center_error.h"
#include "center/mailbox_store.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace center {
namespace {

using test_support::PrintTo;

using test_support::ascii;
using test_support::Bytes;
using test_support::file_bytes;
using test_support::slice;
using test_support::TempDrive;
using test_support::write_file;
namespace fs = std::filesystem;

constexpr const char* MAILBOX = "F:\\MAILBOX\\USER0001.MBX";

Bytes tagged_slot(std::uint16_t watch_word, std::uint32_t newest_mail_id) {
    return {'K',
            'L',
            'V',
            'O',
            static_cast<std::uint8_t>(watch_word >> 8),
            static_cast<std::uint8_t>(watch_word),
            0,
            0,
            static_cast<std::uint8_t>(newest_mail_id >> 24),
            static_cast<std::uint8_t>(newest_mail_id >> 16),
            static_cast<std::uint8_t>(newest_mail_id >> 8),
            static_cast<std::uint8_t>(newest_mail_id)};
}

Bytes be32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// A sender or text field: the length byte, the characters, zero up to the field's size.
Bytes counted_field(std::string_view text, std::size_t field_chars) {
    Bytes field(1 + field_chars, 0);
    field[0] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), field.begin() + 1);
    return field;
}

class StoreTest : public ::testing::Test {
protected:
    fs::path user_dir() const { return drive.root() / "MAILBOX" / "USER0001.MBX"; }
    fs::path messages_file() const { return user_dir() / "MSGS.DAT"; }
    fs::path index_file() const { return user_dir() / "MSGS.IDX"; }
    fs::path alert_file() const { return drive.root() / "MAILBOX" / "SYSALRT.DAT"; }

    std::vector<Bytes> snapshot() const {
        return {file_bytes(messages_file()), file_bytes(index_file()), file_bytes(alert_file())};
    }

    TempDrive drive;
    MailboxStore store{drive.root(), MAILBOX};
};

struct TreeCase {
    const char* label;
    std::string mailbox_path;
    fs::path alert_dir; // relative to the drive's folder
    std::string user_dir;
};

class CreatedTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(CreatedTree, HoldsTheThreeFilesInTheirLayouts) {
    TempDrive drive;
    MailboxStore store(drive.root(), GetParam().mailbox_path);
    CreatedFiles created = store.create();
    EXPECT_TRUE(created.messages_file && created.index_file && created.alert_file);

    fs::path alert_dir = drive.root() / GetParam().alert_dir;
    Bytes messages = file_bytes(alert_dir / GetParam().user_dir / "MSGS.DAT");
    Bytes index = file_bytes(alert_dir / GetParam().user_dir / "MSGS.IDX");
    Bytes alert = file_bytes(alert_dir / "SYSALRT.DAT");

    // MSGS.DAT: the header table and nothing more; slot 0 tagged, every other byte zero.
    Bytes expected_messages(404, 0);
    std::copy_n(tagged_slot(0, 0).begin(), 12, expected_messages.begin() + 20);
    EXPECT_EQ(messages, expected_messages);
    EXPECT_EQ(index, Bytes(512, 0)); // count 0, no entries
    EXPECT_EQ(alert, Bytes(260, 0)); // notice id 0, empty text
}

INSTANTIATE_TEST_SUITE_P(Paths, CreatedTree,
                         ::testing::Values(TreeCase{"Default", MAILBOX, "MAILBOX", "USER0001.MBX"},
                                           TreeCase{"LowerCaseGiven", "f:\\mailbox\\user0002.mbx",
                                                    "MAILBOX", "USER0002.MBX"},
                                           TreeCase{"Nested", "F:\\MA\\BOXX\\USER0001.MBX",
                                                    fs::path("MA") / "BOXX", "USER0001.MBX"}),
                         test_support::CaseLabel());

TEST_F(StoreTest, CreateKeepsFilesAlreadyThere) {
    store.create();
    store.post_mail({"ALICE", std::nullopt, ""});
    store.post_notice("Hello");
    std::vector<Bytes> before = snapshot();

    CreatedFiles again = store.create();
    EXPECT_FALSE(again.messages_file || again.index_file || again.alert_file);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(StoreTest, CreateUsesDirectoriesThatDifferOnlyInCase) {
    // DOS finds "mailbox" for MAILBOX, so the store must write where a watcher will read.
    fs::create_directories(drive.root() / "mailbox" / "User0001.mbx");
    store.create();
    EXPECT_TRUE(fs::exists(drive.root() / "mailbox" / "User0001.mbx" / "MSGS.DAT"));
    EXPECT_TRUE(fs::exists(drive.root() / "mailbox" / "SYSALRT.DAT"));
    EXPECT_FALSE(fs::exists(drive.root() / "MAILBOX"));
}

TEST_F(StoreTest, PostedMailIsFoundWhereAWatcherLooks) {
    store.create();
    PostedMail first = store.post_mail({"ALICE", std::nullopt, "Lunch"});
    PostedMail second = store.post_mail({"BOB", std::nullopt, ""});

    Bytes messages = file_bytes(messages_file());
    Bytes index = file_bytes(index_file());

    EXPECT_EQ(first.record_offset, 404u); // the first record follows the header table
    EXPECT_EQ(second.record_offset, 404u + 65u + 5u);
    EXPECT_EQ(slice(messages, first.record_offset + 30, 34), counted_field("ALICE", 33));
    EXPECT_EQ(slice(messages, second.record_offset + 30, 34), counted_field("BOB", 33));
    EXPECT_EQ(messages.size(), second.record_offset + 65u);

    EXPECT_EQ(slice(index, 0, 2), (Bytes{0, 2}));
    EXPECT_EQ(slice(index, 512, 8), (Bytes{0, 0, 0, 1, 0, 0, 0x01, 0x94})); // id 1 at 404
    EXPECT_EQ(slice(index, 520, 8), (Bytes{0, 0, 0, 2, 0, 0, 0x01, 0xDA})); // id 2 at 474
    EXPECT_EQ(index.size(), 528u);

    // Each post changes watch_word and names the new mail.
    EXPECT_EQ(slice(messages, 20, 12), tagged_slot(2, 2));
    EXPECT_EQ(second.header_slot, 0u);
    EXPECT_EQ(second.watch_word, 2);
}

TEST_F(StoreTest, StoresSenderAsCodePage437) {
    store.create();
    PostedMail posted = store.post_mail({"Zo\u00EB", std::nullopt, ""});
    EXPECT_EQ(slice(file_bytes(messages_file()), posted.record_offset + 30, 4),
              (Bytes{3, 'Z', 'o', 0x89}));
}

TEST_F(StoreTest, LongestNamesAndTextsFit) {
    store.create();
    std::string sender(33, 'S');
    PostedMail posted = store.post_mail({sender, std::nullopt, std::string(255, 's')});
    store.post_notice(std::string(255, 'N'));
    EXPECT_EQ(slice(file_bytes(messages_file()), posted.record_offset + 30, 34),
              counted_field(sender, 33));
    EXPECT_EQ(slice(file_bytes(alert_file()), 4, 256), counted_field(std::string(255, 'N'), 255));
}

struct IdCase {
    const char* label;
    std::vector<std::optional<std::uint32_t>> given;
    std::vector<std::uint32_t> expected;
};

class MailIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(MailIds, DefaultToTheLargestPlusOne) {
    TempDrive drive;
    MailboxStore store(drive.root(), MAILBOX);
    store.create();
    std::vector<std::uint32_t> ids;
    for (const auto& id : GetParam().given) {
        ids.push_back(store.post_mail({"ALICE", id, ""}).mail_id);
    }
    EXPECT_EQ(ids, GetParam().expected);

    Bytes index = file_bytes(drive.root() / "MAILBOX" / "USER0001.MBX" / "MSGS.IDX");
    Bytes messages = file_bytes(drive.root() / "MAILBOX" / "USER0001.MBX" / "MSGS.DAT");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(slice(index, 512 + 8 * i, 4), be32(ids[i])) << "entry " << i;
    }
    EXPECT_EQ(slice(messages, 28, 4), be32(ids.back())); // newest_mail_id of slot 0
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MailIds,
    ::testing::Values(
        IdCase{"AllDefault", {std::nullopt, std::nullopt, std::nullopt}, {1, 2, 3}},
        IdCase{"ExplicitThenDefault", {41, std::nullopt}, {41, 42}},
        IdCase{"FollowsTheLargestEvenWhenTheNewestIsLower", {7, 3, std::nullopt}, {7, 3, 8}},
        IdCase{"FullRange", {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}}),
    test_support::CaseLabel());

TEST_F(StoreTest, RefusesADefaultIdPastThirtyTwoBits) {
    store.create();
    store.post_mail({"ALICE", 0xFFFFFFFF, ""});
    std::vector<Bytes> before = snapshot();
    try {
        store.post_mail({"BOB", std::nullopt, ""});
        FAIL() << "posted past the largest id";
    } catch (const CenterError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::bad_input);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("does not fit in 32 bits"));
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(StoreTest, WatchWordWrapsAround) {
    store.create();
    Bytes messages = file_bytes(messages_file());
    std::copy_n(tagged_slot(0xFFFF, 9).begin(), 12, messages.begin() + 20);
    write_file(messages_file(), messages);

    PostedMail posted = store.post_mail({"ALICE", std::nullopt, ""});
    EXPECT_EQ(posted.mail_id, 10u);
    EXPECT_EQ(slice(file_bytes(messages_file()), 20, 12), tagged_slot(0, 10));
}

struct SlotCase {
    const char* label;
    std::vector<std::size_t> tagged; // slots tagged before the post, slot k naming mail 100 + k
    std::size_t written;             // the slot the post must update
};

class HeaderSlotChoice : public ::testing::TestWithParam<SlotCase> {};

TEST_P(HeaderSlotChoice, KeepsUsingTheHighestTaggedSlot) {
    TempDrive drive;
    MailboxStore store(drive.root(), MAILBOX);
    store.create();
    fs::path messages_file = drive.root() / "MAILBOX" / "USER0001.MBX" / "MSGS.DAT";
    Bytes messages(404, 0);
    for (std::size_t slot : GetParam().tagged) {
        Bytes bytes = tagged_slot(5, static_cast<std::uint32_t>(100 + slot));
        std::copy(bytes.begin(), bytes.end(), messages.begin() + 20 + 12 * slot);
    }
    write_file(messages_file, messages);

    PostedMail posted = store.post_mail({"ALICE", std::nullopt, ""});
    std::size_t slot = GetParam().written;
    EXPECT_EQ(posted.header_slot, slot);
    Bytes after = file_bytes(messages_file);
    bool was_tagged = !GetParam().tagged.empty();
    std::uint32_t expected_id = was_tagged ? static_cast<std::uint32_t>(100 + slot + 1) : 1u;
    EXPECT_EQ(slice(after, 20 + 12 * slot, 12), tagged_slot(was_tagged ? 6 : 1, expected_id));
    // The other slots are left as they were.
    for (std::size_t other = 0; other < 32; ++other) {
        if (other != slot) {
            EXPECT_EQ(slice(after, 20 + 12 * other, 12), slice(messages, 20 + 12 * other, 12))
                << "slot " << other;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, HeaderSlotChoice,
                         ::testing::Values(SlotCase{"NoneTaggedTagsSlotZero", {}, 0},
                                           SlotCase{"OnlyFive", {5}, 5},
                                           SlotCase{"FiveAndTwenty", {5, 20}, 20},
                                           SlotCase{"LastSlot", {0, 31}, 31}),
                         test_support::CaseLabel());

// A post reads only the header table and the counts, so the record's place must come from the
// file's size: bytes after the last record (a record cut short, a writer's leftovers) stay.
TEST_F(StoreTest, PostAppendsAfterEverythingTheFileHolds) {
    store.create();
    store.post_mail({"ALICE", std::nullopt, ""});
    fs::resize_file(messages_file(), 1000);
    PostedMail posted = store.post_mail({"BOB", std::nullopt, ""});
    EXPECT_EQ(posted.record_offset, 1000u);
    EXPECT_EQ(posted.mail_id, 2u);
    Bytes index = file_bytes(index_file());
    EXPECT_EQ(slice(index, 0, 2), (Bytes{0, 2}));
    EXPECT_EQ(slice(index, 520, 8), (Bytes{0, 0, 0, 2, 0, 0, 0x03, 0xE8})); // id 2 at 1000
    EXPECT_EQ(slice(file_bytes(messages_file()), 1000 + 30, 34), counted_field("BOB", 33));
}

TEST_F(StoreTest, NoticeWillNotBuildOnAMissingOrShortAlertFile) {
    store.create();
    write_file(alert_file(), Bytes{0, 0, 7});
    EXPECT_THAT([&] { store.post_notice("Hi"); },
                ::testing::ThrowsMessage<CenterError>(::testing::HasSubstr(
                    "SYSALRT.DAT is damaged: 3 bytes, too short for its notice id")));
    fs::remove(alert_file());
    EXPECT_THAT([&] { store.post_notice("Hi"); },
                ::testing::ThrowsMessage<CenterError>(::testing::HasSubstr("no SYSALRT.DAT at")));
}

TEST_F(StoreTest, NoticeWritesItsTextAndId) {
    store.create();
    EXPECT_EQ(store.post_notice("Welcome, BOB"), 1u);
    Bytes alert = file_bytes(alert_file());
    EXPECT_EQ(slice(alert, 0, 4), be32(1));
    EXPECT_EQ(slice(alert, 4, 256), counted_field("Welcome, BOB", 255));

    // A shorter text leaves nothing of the longer one behind it; ids follow the file's.
    EXPECT_EQ(store.post_notice("Hi", 0x20), 0x20u);
    EXPECT_EQ(store.post_notice("Hi again"), 0x21u);
    alert = file_bytes(alert_file());
    EXPECT_EQ(alert.size(), 260u);
    EXPECT_EQ(slice(alert, 0, 4), be32(0x21));
    EXPECT_EQ(slice(alert, 4, 256), counted_field("Hi again", 255));
}

struct Refusal {
    const char* label;
    std::function<void(const MailboxStore&)> attempt;
    std::string message_part;
};

class StoreRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(StoreRefuses, WhatDoesNotFitAndWritesNothing) {
    TempDrive drive;
    MailboxStore store(drive.root(), MAILBOX);
    store.create();
    store.post_mail({"ALICE", std::nullopt, ""});
    fs::path user_dir = drive.root() / "MAILBOX" / "USER0001.MBX";
    auto files = [&] {
        return std::vector<Bytes>{file_bytes(user_dir / "MSGS.DAT"),
                                  file_bytes(user_dir / "MSGS.IDX"),
                                  file_bytes(drive.root() / "MAILBOX" / "SYSALRT.DAT")};
    };
    std::vector<Bytes> before = files();
    try {
        GetParam().attempt(store);
        FAIL() << "accepted";
    } catch (const CenterError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::bad_input);
        EXPECT_THAT(error.what(), ::testing::HasSubstr(GetParam().message_part));
    }
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StoreRefuses,
    ::testing::Values(
        Refusal{"SenderOf34",
                [](const MailboxStore& s) {
                    s.post_mail({std::string(34, 'A'), std::nullopt, ""});
                },
                "sender name has 34 characters; at most 33 fit"},
        Refusal{"SubjectOf256",
                [](const MailboxStore& s) {
                    s.post_mail({"A", std::nullopt, std::string(256, 's')});
                },
                "subject has 256 characters; at most 255 fit"},
        Refusal{"NoticeOf256", [](const MailboxStore& s) { s.post_notice(std::string(256, 'N')); },
                "notice text has 256 characters; at most 255 fit"},
        Refusal{"SenderNotEncodable",
                [](const MailboxStore& s) {
                    s.post_mail({"\u20ACuro", std::nullopt, ""});
                },
                "sender name: \"\u20AC\" (U+20AC) at character 1 has no code page 437 form"},
        Refusal{"NoticeWithControl", [](const MailboxStore& s) { s.post_notice("a\nb"); },
                "notice text: control character U+000A at character 2"}),
    test_support::CaseLabel());

TEST(StoreSetUp, RefusesAMissingDriveFolder) {
    try {
        MailboxStore store("/nonexistent/drive/folder", MAILBOX);
        FAIL() << "accepted";
    } catch (const CenterError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::bad_input);
        EXPECT_THAT(error.what(),
                    ::testing::HasSubstr("/nonexistent/drive/folder is not a directory"));
    }
}

struct Unusable {
    const char* label;
    std::function<void(const fs::path& user_dir)> spoil;
    std::string message_part;
    ErrorKind kind = ErrorKind::damaged;
};

// An index of `count` entries, all zero, under the count `count_word`.
Bytes index_holding(std::size_t entries, std::uint16_t count_word) {
    Bytes index(512 + 8 * entries, 0);
    index[0] = static_cast<std::uint8_t>(count_word >> 8);
    index[1] = static_cast<std::uint8_t>(count_word);
    return index;
}

class StoreWillNotBuildOn : public ::testing::TestWithParam<Unusable> {};

TEST_P(StoreWillNotBuildOn, AMissingOrDamagedFileAndWritesNothing) {
    TempDrive drive;
    MailboxStore store(drive.root(), MAILBOX);
    store.create();
    const fs::path user_dir = drive.root() / "MAILBOX" / "USER0001.MBX";
    GetParam().spoil(user_dir);
    auto files = [&] {
        std::vector<std::optional<Bytes>> bytes;
        for (const char* name : {"MSGS.DAT", "MSGS.IDX"}) {
            bytes.push_back(fs::exists(user_dir / name) ? std::optional(file_bytes(user_dir / name))
                                                        : std::nullopt);
        }
        return bytes;
    };
    const auto before = files();
    try {
        store.post_mail({"ALICE", std::nullopt, ""});
        FAIL() << "posted";
    } catch (const CenterError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_THAT(error.what(), ::testing::HasSubstr(GetParam().message_part));
    }
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoreWillNotBuildOn,
    ::testing::Values(
        Unusable{"NoMailbox", [](const fs::path& dir) { fs::remove_all(dir); },
                 "USER0001.MBX; create the mailbox first", ErrorKind::io},
        Unusable{"NoIndex", [](const fs::path& dir) { fs::remove(dir / "MSGS.IDX"); },
                 "no MSGS.IDX at", ErrorKind::io},
        Unusable{"NoMessages", [](const fs::path& dir) { fs::remove(dir / "MSGS.DAT"); },
                 "no MSGS.DAT at", ErrorKind::io},
        Unusable{"IndexWithoutCount",
                 [](const fs::path& dir) { write_file(dir / "MSGS.IDX", Bytes{0}); },
                 "MSGS.IDX is damaged: no entry count"},
        Unusable{"ShortMessages",
                 [](const fs::path& dir) { fs::resize_file(dir / "MSGS.DAT", 100); },
                 "MSGS.DAT is damaged: 100 bytes, too short for its header table"},
        Unusable{"NegativeCount",
                 [](const fs::path& dir) {
                     Bytes index(512, 0);
                     index[0] = 0xFF;
                     index[1] = 0xFE;
                     write_file(dir / "MSGS.IDX", index);
                 },
                 "MSGS.IDX is damaged: negative entry count -2"},
        // A count beyond the entries the file holds: the entry would go past
        // a gap, and the count would take in entries that are not there.
        Unusable{"CountBeyondATwoByteIndex",
                 [](const fs::path& dir) {
                     write_file(dir / "MSGS.IDX", Bytes{0x66, 0x6F});
                 },
                 "MSGS.IDX is damaged: count says 26223 entries but the file "
                 "holds only 0 complete ones"},
        Unusable{"CountOfThreeWithOneEntry",
                 [](const fs::path& dir) { write_file(dir / "MSGS.IDX", index_holding(1, 3)); },
                 "count says 3 entries but the file holds only 1 complete ones"},
        Unusable{"CountOfOneInAnEntryCutShort",
                 [](const fs::path& dir) {
                     Bytes index = index_holding(1, 1);
                     index.pop_back();
                     write_file(dir / "MSGS.IDX", index);
                 },
                 "count says 1 entries but the file holds only 0 complete ones"},
        Unusable{
            "FullIndex",
            [](const fs::path& dir) { write_file(dir / "MSGS.IDX", index_holding(32767, 0x7FFF)); },
            "MSGS.IDX is full (32767 entries)", ErrorKind::io}),
    test_support::CaseLabel());

} // namespace
} // namespace center
