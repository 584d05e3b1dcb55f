#include "center/mailbox_report.h"
#include "center/mailbox_store.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace center {
namespace {

using test_support::Bytes;
using test_support::file_bytes;
using test_support::TempDrive;
using test_support::write_file;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(MailboxReport, DecodesAWellFormedMailbox) {
    TempDrive drive;
    MailboxStore store(drive.root(), "F:\\MAILBOX\\USER0001.MBX");
    store.create();
    store.post_mail({"ALICE", std::nullopt, "Lunch at noon"});
    store.post_mail({"Zo\u00EB", 0x10, ""});
    store.post_notice("Welcome, BOB", 7);

    MailboxReport report = read_mailbox_report(store);
    EXPECT_TRUE(report.messages.file.problems.empty());
    EXPECT_TRUE(report.index.file.problems.empty());
    EXPECT_TRUE(report.notice.file.problems.empty());
    ASSERT_EQ(report.messages.chosen_slot, 0u);
    ASSERT_EQ(report.messages.slots.size(), 1u);
    EXPECT_EQ(report.messages.slots[0].fields.watch_word, 2);
    EXPECT_EQ(report.messages.slots[0].fields.newest_mail_id, 0x10u);
    EXPECT_EQ(report.index.count, 2);
    ASSERT_EQ(report.index.entries.size(), 2u);
    EXPECT_EQ(report.index.entries[0].sender, "ALICE");
    EXPECT_EQ(report.index.entries[0].subject, "Lunch at noon");
    EXPECT_EQ(report.index.entries[1].sender, "Zo\x89");
    EXPECT_EQ(report.notice.notice_id, 7u);
    EXPECT_EQ(report.notice.text, "Welcome, BOB");

    std::string shown = format_mailbox_report(report);
    EXPECT_THAT(shown, HasSubstr("Mailbox F:\\MAILBOX\\USER0001.MBX on drive folder"));
    EXPECT_THAT(shown, HasSubstr("slot 0: tag \"KLVO\", watch_word 2, aux_word 0, "
                                 "newest_mail_id 16 (read by the watchers)"));
    EXPECT_THAT(shown, HasSubstr("count 2"));
    EXPECT_THAT(shown, HasSubstr("entry 0: mail_id 1, record_offset 404, sender \"ALICE\", "
                                 "subject \"Lunch at noon\""));
    EXPECT_THAT(shown, HasSubstr("entry 1: mail_id 16, record_offset 482, sender \"Zo\u00EB\""));
    EXPECT_THAT(shown, HasSubstr("notice_id 7, text \"Welcome, BOB\""));
    EXPECT_THAT(shown, ::testing::Not(HasSubstr("!")));
}

struct Files {
    fs::path messages;
    fs::path index;
    fs::path alert;
};

struct Damage {
    const char* label;
    std::function<void(const Files&)> apply;
    std::vector<std::string> shown; // each must appear in the report a person reads
};

void truncate(const fs::path& file, std::uintmax_t size) {
    fs::resize_file(file, size);
}

void patch(const fs::path& file, std::size_t offset, const Bytes& bytes) {
    Bytes content = file_bytes(file);
    content.resize(std::max(content.size(), offset + bytes.size()), 0);
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
    write_file(file, content);
}

class DamagedMailbox : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedMailbox, IsDescribedNotMisread) {
    TempDrive drive;
    MailboxStore store(drive.root(), "F:\\MAILBOX\\USER0001.MBX");
    store.create();
    store.post_mail({"ALICE", std::nullopt, "Lunch"}); // record at 404, sender field at 434
    store.post_notice("Welcome, BOB");
    MailboxLocation where = store.location();
    GetParam().apply({where.messages_file, where.index_file, where.alert_file});

    std::string shown = format_mailbox_report(read_mailbox_report(store));
    for (const auto& part : GetParam().shown) {
        EXPECT_THAT(shown, HasSubstr(part));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedMailbox,
    ::testing::Values(
        Damage{"MessagesCutInHeaderTable",
               [](const Files& f) { truncate(f.messages, 100); },
               {"MSGS.DAT (", ", 100 bytes)", "header table cut short: 80 of 384 bytes present",
                "slot 0: tag \"KLVO\"",
                "record offset 404 lies beyond the sender fields of MSGS.DAT (100 bytes)"}},
        Damage{"MessagesEndBeforeHeaderTable",
               [](const Files& f) { truncate(f.messages, 12); },
               {"12 bytes: the file ends before its header table at offset 20"}},
        Damage{"MessagesCutInSender",
               [](const Files& f) { truncate(f.messages, 437); },
               {"sender \"AL\"", "sender cut short by the end of MSGS.DAT: 2 of 5 characters"}},
        Damage{"SenderLengthBeyondField",
               [](const Files& f) { patch(f.messages, 434, {200}); },
               {"sender length byte 200 exceeds the 33-character field"}},
        Damage{"NoTaggedSlot",
               [](const Files& f) {
                   patch(f.messages, 20, {'k', 'l', 'v', 'o'});
               },
               {"slot 0: tag \"klvo\"", "no slot carries the tag KLVO"}},
        Damage{"BinaryTag",
               [](const Files& f) {
                   patch(f.messages, 20 + 12 * 3, {0, 0xFF, 1, 2});
               },
               {"slot 3: tag 00 FF 01 02", "30 slots empty"}},
        Damage{"CountBeyondEntries",
               [](const Files& f) {
                   patch(f.index, 0, {0x01, 0x00});
               },
               {"count 256", "count says 256 entries but the file holds only 1 complete ones",
                "entry 0: mail_id 1"}},
        Damage{"NegativeCount",
               [](const Files& f) {
                   patch(f.index, 0, {0x80, 0x00});
               },
               {"count -32768", "negative entry count -32768"}},
        Damage{"StrayIndexBytes",
               [](const Files& f) {
                   patch(f.index, 520, {1, 2, 3});
               },
               {"3 stray bytes after the last complete entry"}},
        Damage{"EntriesBeyondCount",
               [](const Files& f) {
                   patch(f.index, 0, {0, 0});
               },
               {"count 0", "1 more complete entries after the count"}},
        Damage{"RecordOffsetZero",
               [](const Files& f) {
                   patch(f.index, 516, {0, 0, 0, 0});
               },
               {"record offset 0 never yields a sender"}},
        Damage{"RecordOfAnotherMail",
               [](const Files& f) {
                   patch(f.index, 512, {0, 0, 0, 9});
               },
               {"entry 0: mail_id 9, record_offset 404, sender \"ALICE\"",
                "the record carries mail id 1"}},
        Damage{"NoticeCutInText",
               [](const Files& f) { truncate(f.alert, 10); },
               {"notice_id 1, text \"Welco\"", "notice text cut short: 5 of 12 characters"}},
        Damage{"NoticeCutInId",
               [](const Files& f) { truncate(f.alert, 3); },
               {"3 bytes: too short for its 4-byte notice id"}},
        Damage{"AllThreeEmpty",
               [](const Files& f) {
                   truncate(f.messages, 0);
                   truncate(f.index, 0);
                   truncate(f.alert, 0);
               },
               {"0 bytes: the file ends before its header table",
                "0 bytes: too short for its 2-byte entry count",
                "0 bytes: too short for its 4-byte notice id"}},
        Damage{"AllThreeMissing",
               [](const Files& f) {
                   fs::remove(f.messages);
                   fs::remove(f.index);
                   fs::remove(f.alert);
               },
               {"MSGS.DAT (", "MSGS.DAT): missing", "MSGS.IDX): missing", "SYSALRT.DAT): missing"}},
        Damage{"IndexWithoutMessages",
               [](const Files& f) { fs::remove(f.messages); },
               {"no MSGS.DAT to read the sender from"}}),
    test_support::CaseLabel());

} // namespace
} // namespace center
