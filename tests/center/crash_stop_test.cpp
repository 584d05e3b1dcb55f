// The host may go down between any two calls of an update, and a power loss keeps on the disk
// only what was flushed (and, by chance, any of the writes since). These tests stop the store
// after each of its writes and flushes in turn, and then look at every state the disk may be
// in: each update reported done reads back, a watcher finds nothing that points at what is not
// there, and the store takes the next post.
#include "center/center_error.h"
#include "center/mailbox_damage.h"
#include "center/mailbox_repair.h"
#include "center/mailbox_store.h"
#include "tests/center/stopping_files.h"
#include "tests/center/watcher_view.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace center {
namespace {

using test_support::PrintTo;

using center_test::DiskState;
using center_test::HostStopped;
using center_test::look_as_watcher;
using center_test::StoppingFiles;
using center_test::WatcherView;
using test_support::Bytes;
using test_support::file_bytes;
using test_support::TempDrive;
namespace fs = std::filesystem;

constexpr const char* MAILBOX = "F:\\MAILBOX\\USER0001.MBX";
const fs::path MESSAGES = fs::path("MAILBOX") / "USER0001.MBX" / "MSGS.DAT";
const fs::path INDEX = fs::path("MAILBOX") / "USER0001.MBX" / "MSGS.IDX";
const fs::path ALERT = fs::path("MAILBOX") / "SYSALRT.DAT";

// What a watcher reads from a mailbox, and what a lookup of each mail gives.
struct Mailbox {
    std::map<std::uint32_t, std::string> senders;
    std::uint32_t newest_mail_id = 0;
    std::uint32_t notice_id = 0;
    std::string notice_text;
};

struct Update {
    const char* label;
    std::function<void(const MailboxStore&)> prepare; // before the host can go down
    std::function<void(const MailboxStore&)> update;  // the update it goes down in
    Mailbox before;                                   // all reported done
    Mailbox after;                                    // once the update is reported done
};

// A mailbox of mails 1 and 2 from ALICE and BOB, and notice 1.
void two_mails_and_a_notice(const MailboxStore& store) {
    store.create();
    store.post_mail({"ALICE", std::nullopt, "first"});
    store.post_mail({"BOB", std::nullopt, ""});
    store.post_notice("Welcome, BOB");
}

const Mailbox TWO_MAILS = {{{1, "ALICE"}, {2, "BOB"}}, 2, 1, "Welcome, BOB"};

// The index's count holds for the entries there, and each entry within it names a whole
// record: so whatever id a watcher looks up, it is led to something that is there.
void expect_index_leads_to_whole_records(const MailboxLocation& where) {
    const Bytes index = file_bytes(where.index_file);
    const Bytes messages = file_bytes(where.messages_file);
    ASSERT_GE(index.size(), 2u);
    const auto count = static_cast<std::int16_t>(index[0] << 8 | index[1]);
    EXPECT_TRUE(check_index_count(count, index.size()).ok());
    for (std::size_t e = 0; e < index_entries_held(index.size()) && e < std::size_t(count); ++e) {
        const Bytes entry = test_support::slice(index, index_entry_offset(e), 8);
        const IndexEntry decoded{
            std::uint32_t(entry[0]) << 24 | entry[1] << 16 | entry[2] << 8 | entry[3],
            std::uint32_t(entry[4]) << 24 | entry[5] << 16 | entry[6] << 8 | entry[7]};
        EXPECT_TRUE(check_record(messages, decoded).ok()) << "entry " << e;
    }
}

void expect_reads_back(const MailboxLocation& where, const Mailbox& done) {
    for (const auto& [id, sender] : done.senders) {
        EXPECT_EQ(center_test::find_sender(where, id), sender) << "mail " << id;
    }
}

// One state the disk may be in once the host is up again.
void expect_recovered(const DiskState& state, const Update& update, bool reported) {
    TempDrive rebooted;
    center_test::lay_out(state, rebooted.root());
    MailboxStore store(rebooted.root(), MAILBOX);
    const MailboxLocation where = store.location();

    const WatcherView view = look_as_watcher(where);
    ASSERT_TRUE(view.newest_mail_id);
    if (reported) {
        EXPECT_EQ(*view.newest_mail_id, update.after.newest_mail_id);
    }
    const Mailbox& seen =
        *view.newest_mail_id == update.after.newest_mail_id ? update.after : update.before;
    EXPECT_EQ(*view.newest_mail_id, seen.newest_mail_id);
    if (seen.newest_mail_id != 0) {
        EXPECT_EQ(view.sender, seen.senders.at(seen.newest_mail_id));
    }
    // The text goes in before the id, and a watcher reads a text only for an id new to it.
    const bool new_notice = update.after.notice_id != update.before.notice_id &&
                            view.notice_id == update.after.notice_id;
    EXPECT_EQ(view.notice_id,
              reported || new_notice ? update.after.notice_id : update.before.notice_id);
    if (new_notice) {
        EXPECT_EQ(view.notice_text, update.after.notice_text);
    }
    expect_reads_back(where, reported ? update.after : update.before);
    expect_index_leads_to_whole_records(where);

    // The store goes on from what it finds, and its next mail is the one a watcher reads.
    const PostedMail next = store.post_mail({"DAVE", std::nullopt, ""});
    const WatcherView then = look_as_watcher(where);
    EXPECT_EQ(then.newest_mail_id, next.mail_id);
    EXPECT_EQ(then.sender, "DAVE");
    expect_reads_back(where, reported ? update.after : update.before);
}

class HostGoesDown : public ::testing::TestWithParam<Update> {};

TEST_P(HostGoesDown, AfterAnyWriteOrFlushAndWhatWasReportedDoneReadsBack) {
    for (std::size_t stop = 1;; ++stop) {
        SCOPED_TRACE("stopped after call " + std::to_string(stop));
        TempDrive drive;
        MailboxStore store(drive.root(), MAILBOX);
        GetParam().prepare(store);
        StoppingFiles files(drive.root(), {MESSAGES, INDEX, ALERT});
        store.set_file_layer(files);
        files.stop_after(stop);
        bool reported = false;
        try {
            GetParam().update(store);
            reported = true;
        } catch (const HostStopped&) {
        }
        for (const DiskState& state : files.states_after_power_loss()) {
            expect_recovered(state, GetParam(), reported);
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        if (reported) {
            EXPECT_GT(stop, 1u) << "the update made no call that could be stopped";
            break;
        }
    }
}

Mailbox with_mail(Mailbox mailbox, std::uint32_t id, const std::string& sender) {
    mailbox.senders[id] = sender;
    mailbox.newest_mail_id = id;
    return mailbox;
}

Mailbox with_notice(Mailbox mailbox, std::uint32_t id, const std::string& text) {
    mailbox.notice_id = id;
    mailbox.notice_text = text;
    return mailbox;
}

INSTANTIATE_TEST_SUITE_P(
    Updates, HostGoesDown,
    ::testing::Values(Update{"Mail", two_mails_and_a_notice,
                             [](const MailboxStore& s) {
                                 s.post_mail({"CAROL", std::nullopt, "third"});
                             },
                             TWO_MAILS, with_mail(TWO_MAILS, 3, "CAROL")},
                      Update{"MailWithAGivenId", two_mails_and_a_notice,
                             [](const MailboxStore& s) {
                                 s.post_mail({"CAROL", 40, ""});
                             },
                             TWO_MAILS, with_mail(TWO_MAILS, 40, "CAROL")},
                      Update{"FirstMail", [](const MailboxStore& s) { s.create(); },
                             [](const MailboxStore& s) {
                                 s.post_mail({"CAROL", std::nullopt, ""});
                             },
                             Mailbox{}, with_mail(Mailbox{}, 1, "CAROL")},
                      Update{"Notice", two_mails_and_a_notice,
                             [](const MailboxStore& s) { s.post_notice("Meeting at ten"); },
                             TWO_MAILS, with_notice(TWO_MAILS, 2, "Meeting at ten")}),
    test_support::CaseLabel());

// Creating a mailbox goes down at any of its calls: a tagged header, which sends a watcher on to
// the other two files, is never on the disk without them, and a mailbox reported made is there.
TEST(HostGoesDownInACreate, NeverLeavesAHeaderWithoutTheFilesItLeadsTo) {
    for (std::size_t stop = 1;; ++stop) {
        SCOPED_TRACE("stopped after call " + std::to_string(stop));
        TempDrive drive;
        MailboxStore store(drive.root(), MAILBOX);
        StoppingFiles files(drive.root(), {MESSAGES, INDEX, ALERT});
        store.set_file_layer(files);
        files.stop_after(stop);
        bool reported = false;
        try {
            store.create();
            reported = true;
        } catch (const HostStopped&) {
        }
        for (const DiskState& state : files.states_after_power_loss()) {
            if (reported || state.at(MESSAGES)) {
                EXPECT_TRUE(state.at(MESSAGES) && state.at(INDEX) && state.at(ALERT));
            }
            if (state.at(MESSAGES)) {
                TempDrive rebooted;
                center_test::lay_out(state, rebooted.root());
                MailboxStore again(rebooted.root(), MAILBOX);
                EXPECT_EQ(look_as_watcher(again.location()).newest_mail_id, 0u);
                EXPECT_EQ(again.post_mail({"DAVE", std::nullopt, ""}).mail_id, 1u);
            }
        }
        if (reported) {
            EXPECT_GT(stop, 1u);
            break;
        }
    }
}

// A repair goes down at any of its calls too: each file is then the old one or the rebuilt one,
// never missing or mixed, and a repair run again finishes the job without losing a mail.
TEST(HostGoesDownInARepair, LeavesEachFileOldOrNewAndARepairAgainFinishesIt) {
    for (std::size_t stop = 1;; ++stop) {
        SCOPED_TRACE("stopped after call " + std::to_string(stop));
        TempDrive drive;
        MailboxStore store(drive.root(), MAILBOX);
        two_mails_and_a_notice(store);
        // Damage to all three files: a count beyond the entries, no tagged slot, a cut text.
        const MailboxLocation where = store.location();
        Bytes index = file_bytes(where.index_file);
        index[0] = 0x66;
        test_support::write_file(where.index_file, index);
        Bytes messages = file_bytes(where.messages_file);
        messages[20] = 'k';
        test_support::write_file(where.messages_file, messages);
        fs::resize_file(where.alert_file, 10);
        const DiskState damaged = {
            {MESSAGES, messages}, {INDEX, index}, {ALERT, file_bytes(where.alert_file)}};

        StoppingFiles files(drive.root(), {MESSAGES, INDEX, ALERT});
        store.set_file_layer(files);
        files.stop_after(stop);
        bool reported = false;
        try {
            repair_mailbox(store);
            reported = true;
        } catch (const HostStopped&) {
        }
        store.set_file_layer(center::host_files());
        // What a finished repair leaves; after one that was reported done there is nothing to do.
        const MailboxRepair finishing = repair_mailbox(store);
        if (reported) {
            EXPECT_TRUE(finishing.whole());
        }
        const DiskState repaired = {{MESSAGES, file_bytes(where.messages_file)},
                                    {INDEX, file_bytes(where.index_file)},
                                    {ALERT, file_bytes(where.alert_file)}};

        for (const DiskState& state : files.states_after_power_loss()) {
            for (const fs::path& file : {MESSAGES, INDEX, ALERT}) {
                ASSERT_TRUE(state.at(file)) << file << " went missing";
                EXPECT_TRUE(state.at(file) == damaged.at(file) ||
                            state.at(file) == repaired.at(file))
                    << file << " is neither the old file nor the rebuilt one";
                if (reported) {
                    EXPECT_EQ(state.at(file), repaired.at(file)) << file;
                }
            }
            TempDrive rebooted;
            center_test::lay_out(state, rebooted.root());
            MailboxStore again(rebooted.root(), MAILBOX);
            const MailboxRepair finished = repair_mailbox(again);
            EXPECT_EQ(finished.kept.size(), 2u);
            EXPECT_EQ(finished.newest_mail_id, 2u);
            EXPECT_EQ(finished.notice_id, 1u);
            expect_reads_back(again.location(), TWO_MAILS);
            expect_index_leads_to_whole_records(again.location());
            EXPECT_EQ(look_as_watcher(again.location()).notice_text, "Welco");
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        if (reported) {
            EXPECT_GT(stop, 1u);
            break;
        }
    }
}

} // namespace
} // namespace center
