// A watcher may read the mailbox files between any two writes of an update. After every write
// step these tests read the files the way a watcher does and check that whatever it would find
// is complete: the header never names a mail whose entry or sender is not yet in place, and a
// notice id is never seen before its text.
#include "center/mailbox_store.h"
#include "tests/center/watcher_view.h"
#include "tests/support/temp_drive.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace center {
namespace {

using center_test::look_as_watcher;
using center_test::WatcherView;
using test_support::TempDrive;
namespace fs = std::filesystem;

TEST(WriteOrder, CreatedHeaderOnlyLeadsToFilesThatExist) {
    TempDrive drive;
    MailboxStore store(drive.root(), "F:\\MAILBOX\\USER0001.MBX");
    int steps = 0;
    store.set_step_hook([&](WriteStep) {
        ++steps;
        MailboxLocation where = store.location();
        if (look_as_watcher(where).newest_mail_id) {
            EXPECT_TRUE(fs::exists(where.index_file));
            EXPECT_TRUE(fs::exists(where.alert_file));
        }
    });
    store.create();
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(look_as_watcher(store.location()).newest_mail_id, 0u);
}

TEST(WriteOrder, HeaderNeverNamesAMailBeforeItsEntryAndSender) {
    TempDrive drive;
    MailboxStore store(drive.root(), "F:\\MAILBOX\\USER0001.MBX");
    store.create();

    std::map<std::uint32_t, std::string> senders;
    std::uint32_t posting = 0;
    store.set_step_hook([&](WriteStep step) {
        WatcherView view = look_as_watcher(store.location());
        ASSERT_TRUE(view.newest_mail_id);
        // Until the header step a watcher sees the previous mail, complete; then the new one.
        std::uint32_t expected = step == WriteStep::header_slot ? posting : posting - 1;
        EXPECT_EQ(*view.newest_mail_id, expected);
        if (expected != 0) {
            EXPECT_EQ(view.sender, senders[expected]) << "mail " << expected;
        }
    });
    // Enough mails to make a watcher search more than one block of the index.
    for (posting = 1; posting <= 25; ++posting) {
        senders[posting] = "SENDER " + std::string(posting, '*');
        store.post_mail({senders[posting], std::nullopt, "subject " + std::to_string(posting)});
    }
}

TEST(WriteOrder, NoticeIdIsNeverSeenBeforeItsText) {
    TempDrive drive;
    MailboxStore store(drive.root(), "F:\\MAILBOX\\USER0001.MBX");
    store.create();

    std::map<std::uint32_t, std::string> texts;
    std::uint32_t posting = 0;
    store.set_step_hook([&](WriteStep step) {
        WatcherView view = look_as_watcher(store.location());
        ASSERT_TRUE(view.notice_id);
        EXPECT_EQ(*view.notice_id, step == WriteStep::notice_id ? posting : posting - 1);
        if (*view.notice_id == posting) {
            EXPECT_EQ(view.notice_text, texts[posting]);
        }
    });
    for (posting = 1; posting <= 4; ++posting) {
        texts[posting] = std::string(40 / posting, 'A' + static_cast<char>(posting));
        store.post_notice(texts[posting]);
    }
}

} // namespace
} // namespace center
