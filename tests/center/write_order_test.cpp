// A watcher may read the mailbox files between any two writes of an update. After every write
// step these tests read the files the way a watcher does and check that whatever it would find
// is complete: the header never names a mail whose entry or sender is not yet in place, and a
// notice id is never seen before its text.
#include "center/mailbox_store.h"
#include "tests/center/temp_drive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace center {
namespace {

using center_test::Bytes;
using center_test::TempDrive;
namespace fs = std::filesystem;

std::optional<Bytes> read_if_there(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `count` bytes from `offset` as a read of them would deliver; short where the file ends.
Bytes read_at(const Bytes& file, std::size_t offset, std::size_t count) {
    return center_test::slice(file, offset, count);
}

std::uint32_t be32_of(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 |
           bytes[at + 3];
}

struct WatcherView {
    std::optional<std::uint32_t> newest_mail_id; // the highest tagged slot's
    std::optional<std::string> sender;           // what the lookup of that id gives
    std::optional<std::uint32_t> notice_id;
    std::optional<std::string> notice_text;
};

std::optional<std::string> find_sender(const MailboxLocation& where, std::uint32_t mail_id) {
    auto index = read_if_there(where.index_file);
    auto messages = read_if_there(where.messages_file);
    if (!index || !messages || index->size() < 2) {
        return std::nullopt;
    }
    // Blocks of 10 entries from the count's end backwards, each searched from its start.
    auto count = static_cast<std::int16_t>((*index)[0] << 8 | (*index)[1]);
    int start = std::max(count - 10, 0);
    std::uint32_t record_offset = 0;
    for (;;) {
        Bytes block = read_at(*index, 512 + 8 * static_cast<std::size_t>(start), 80);
        for (std::size_t e = 0; e + 8 <= block.size() && record_offset == 0; e += 8) {
            if (be32_of(block, e) == mail_id) {
                record_offset = be32_of(block, e + 4);
                break;
            }
        }
        if (record_offset != 0) {
            break;
        }
        if (start <= 0) {
            return std::nullopt;
        }
        start = std::max(start - 10, 0);
    }
    Bytes field = read_at(*messages, record_offset + 30, 34);
    if (field.empty() || field.size() < 1u + field[0]) {
        return "(sender field cut short)";
    }
    return std::string(field.begin() + 1, field.begin() + 1 + field[0]);
}

WatcherView look_as_watcher(const MailboxLocation& where) {
    WatcherView view;
    if (auto messages = read_if_there(where.messages_file)) {
        Bytes table = read_at(*messages, 20, 384);
        table.resize(384, 0);
        for (std::size_t slot = 32; slot-- > 0;) {
            const std::uint8_t* s = table.data() + 12 * slot;
            if (s[0] == 'K' && s[1] == 'L' && s[2] == 'V' && s[3] == 'O') {
                view.newest_mail_id = be32_of(table, 12 * slot + 8);
                view.sender = find_sender(where, *view.newest_mail_id);
                break;
            }
        }
    }
    if (auto alert = read_if_there(where.alert_file); alert && alert->size() >= 5) {
        view.notice_id = be32_of(*alert, 0);
        Bytes text = read_at(*alert, 5, (*alert)[4]);
        view.notice_text = std::string(text.begin(), text.end());
    }
    return view;
}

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
