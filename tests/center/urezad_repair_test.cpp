// A damaged mailbox as a person meets it through the urezad tool: post refuses it with its own
// exit status and names the damage, show says so, and repair rebuilds the mailbox from what can
// be read, saying what it dropped, after which the mailbox shows no damage and takes posts.
#include "tests/center/urezad_run.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using test_support::PrintTo;

using center_test::root_option;
using center_test::ToolRun;
using center_test::urezad;
using test_support::Bytes;
using test_support::file_bytes;
using test_support::TempDrive;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Differs from the 1 that repair gives when the mailbox is not there, so a caller can tell the two
// apart.
constexpr int EXIT_MAILBOX_DAMAGED = 4;

// Handed to each case's spoil function: the table of cases is built before any fixture exists, so
// its lambdas cannot know the paths of the test's own temporary drive.
struct Files {
    fs::path messages;
    fs::path index;
    fs::path alert;
};

// Overwrites bytes in place and keeps the file's size. The range from `at` must lie within the
// file, since the copy does not grow the buffer.
void patch(const fs::path& file, std::size_t at, const Bytes& bytes) {
    Bytes all = file_bytes(file);
    std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(at));
    write_file(file, all);
}

// A mailbox with mails 1, 2 and 3 from ALICE, BOB and CAROL (records at 404, 469 and 534 of a
// 599-byte MSGS.DAT; entries at 512, 520 and 528 of MSGS.IDX) and notice 1, "Welcome, BOB".
class DamagedMailboxTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(urezad("create " + root).status, 0);
        // Posts without an id take 1, 2 and 3 in this order, which fixes both the entry and the
        // record that each sender gets.
        for (const char* sender : {"ALICE", "BOB", "CAROL"}) {
            ASSERT_EQ(urezad("post " + root + " --sender " + sender).status, 0);
        }
        ASSERT_EQ(urezad("notice " + root + " --text 'Welcome, BOB'").status, 0);
        // Three records of 65 bytes from 404 on end at 599. The cases below patch fixed offsets,
        // so a different layout has to stop the test here instead of spoiling some other field.
        ASSERT_EQ(fs::file_size(files.messages), 599u);
    }

    // Members are initialised in the order they are declared: root and user_dir need the drive,
    // and files needs user_dir as well.
    TempDrive drive;
    std::string root = root_option(drive);
    fs::path user_dir = drive.root() / "MAILBOX" / "USER0001.MBX";
    Files files{user_dir / "MSGS.DAT", user_dir / "MSGS.IDX",
                drive.root() / "MAILBOX" / "SYSALRT.DAT"};
};

// `index` replaces the whole of MSGS.IDX, and `problem` is the wording that both post and show
// have to give for it.
struct PostRefusal {
    const char* label;
    Bytes index;
    std::string problem;
};

class PostRefusesDamage : public DamagedMailboxTool,
                          public ::testing::WithParamInterface<PostRefusal> {};

// Before, such a post answered 0 and wrote its entry at 512 + 8 * count, past a gap of zeros.
TEST_P(PostRefusesDamage, WithStatusFourNamingTheFileAndWritingNothing) {
    // Only the index is spoiled; MSGS.DAT stays as the three posts left it, so a changed byte
    // there could only come from the refused post.
    write_file(files.index, GetParam().index);
    const Bytes messages = file_bytes(files.messages);

    const ToolRun post = urezad("post " + root + " --sender DAVE");
    EXPECT_EQ(post.status, EXIT_MAILBOX_DAMAGED) << post.output;
    EXPECT_THAT(post.output, HasSubstr("urezad: " + files.index.string() + " is damaged: " +
                                       GetParam().problem + "; the store will not add to it"));
    EXPECT_THAT(post.output, HasSubstr("urezad repair rebuilds the mailbox"));
    // Both files are compared, since a post that added its record before it looked at the index
    // would still leave the index unchanged.
    EXPECT_EQ(file_bytes(files.index), GetParam().index);
    EXPECT_EQ(file_bytes(files.messages), messages);

    // Unlike post, show answers 0 on a damaged mailbox: it reports the damage as part of its
    // listing.
    const ToolRun shown = urezad("show " + root);
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_THAT(shown.output, HasSubstr("  ! " + GetParam().problem));
    EXPECT_THAT(shown.output, HasSubstr("The mailbox is damaged (the lines marked !); urezad "
                                        "repair rebuilds the mailbox from what can be read"));
}

// Builds an index with a 512-byte header and 8 bytes an entry, the count being a big-endian word
// at its start. The count is given apart from the entries so that the two can disagree:
// index_of(1, 3) is 520 bytes long and claims three entries. Ids are written to one byte, so
// `entries` must stay below 256.
Bytes index_of(std::size_t entries, std::uint16_t count_word) {
    Bytes index(512 + 8 * entries, 0);
    index[0] = static_cast<std::uint8_t>(count_word >> 8);
    index[1] = static_cast<std::uint8_t>(count_word);
    for (std::size_t e = 0; e < entries; ++e) {
        index[512 + 8 * e + 3] = static_cast<std::uint8_t>(e + 1); // mail e + 1 at 404
        // The entry's last four bytes are the record offset, high byte first: 0x0194 is 404, the
        // first record. Every entry points there, whatever its id.
        index[512 + 8 * e + 6] = 0x01;
        index[512 + 8 * e + 7] = 0x94;
    }
    return index;
}

// The count is read as a signed 16-bit number: 0x666F is 26223, while 0xFFFE is -2. In the first
// case the file ends right after the count, so it holds no entry at all.
INSTANTIATE_TEST_SUITE_P(
    Counts, PostRefusesDamage,
    ::testing::Values(
        PostRefusal{"CountOf26223InATwoByteIndex", Bytes{0x66, 0x6F},
                    "count says 26223 entries but the file holds only 0 complete ones"},
        PostRefusal{"CountOfThreeWithOneEntry", index_of(1, 3),
                    "count says 3 entries but the file holds only 1 complete ones"},
        PostRefusal{"NegativeCount", index_of(3, 0xFFFE), "negative entry count -2"}),
    test_support::CaseLabel());

// One way to spoil the mailbox and what has to follow from it. A sender in neither list is not
// checked. The cases leave next_post at its default because newest mail id 3 survives each repair,
// even one that keeps no mail.
struct Damage {
    const char* label;
    std::function<void(const Files&)> spoil;
    std::vector<std::string> said;           // parts of what repair prints
    std::vector<std::string> senders_kept;   // in show's listing afterwards
    std::vector<std::string> senders_gone;   // not in it
    std::string next_post = "posted mail 4"; // the post after the repair
};

class Repair : public DamagedMailboxTool, public ::testing::WithParamInterface<Damage> {};

// Runs the whole course on one mailbox: spoil, repair, show, repair again, post, show. The order
// matters, since the second repair must judge what the first one left, before the post changes the
// files.
TEST_P(Repair, RebuildsWhatCanBeReadAndSaysWhatItDropped) {
    GetParam().spoil(files);

    const ToolRun repair = urezad("repair " + root);
    EXPECT_EQ(repair.status, 0) << repair.output;
    EXPECT_THAT(repair.output, HasSubstr("repaired mailbox F:\\MAILBOX\\USER0001.MBX in "));
    for (const std::string& part : GetParam().said) {
        EXPECT_THAT(repair.output, HasSubstr(part));
    }

    const ToolRun shown = urezad("show " + root);
    // Show marks each damaged line with "!", so a single one anywhere fails the test. The senders
    // and the notice text must therefore hold none themselves.
    EXPECT_THAT(shown.output, Not(HasSubstr("!"))) << shown.output;
    EXPECT_THAT(shown.output, Not(HasSubstr("damaged")));
    // The name is sought together with its label and quotes, so that the BOB in the notice text
    // "Welcome, BOB" is not taken for a listed mail.
    for (const std::string& sender : GetParam().senders_kept) {
        EXPECT_THAT(shown.output, HasSubstr("sender \"" + sender + "\"")) << shown.output;
    }
    for (const std::string& sender : GetParam().senders_gone) {
        EXPECT_THAT(shown.output, Not(HasSubstr("sender \"" + sender + "\""))) << shown.output;
    }

    // Finding nothing to repair shows that the first run left no damage that repair itself would
    // still see.
    const ToolRun again = urezad("repair " + root);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_THAT(again.output, HasSubstr("is whole: nothing to repair"));

    const ToolRun post = urezad("post " + root + " --sender DAVE");
    EXPECT_EQ(post.status, 0) << post.output;
    // The new id follows the newest id, not the number of mails kept: with none kept, DAVE still
    // gets 4.
    EXPECT_THAT(post.output, HasSubstr(GetParam().next_post + " from DAVE"));
    EXPECT_THAT(urezad("show " + root).output, HasSubstr("sender \"DAVE\""));
}

// Each case starts from the fixture's three mails, and the expected numbers follow from its
// layout. In the first, the index is cut to 512 + 16 + 3 = 531 bytes, which leaves two complete
// entries and three bytes of the last; the count of 3 then takes in one entry too many.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Repair,
    ::testing::Values(
        Damage{"IndexCutInItsLastEntry",
               [](const Files& f) { fs::resize_file(f.index, 512 + 8 * 2 + 3); },
               {"damaged MSGS.IDX: count says 3 entries but the file holds only 2 complete ones",
                "dropped 1 entry that the count takes in but the file does not hold",
                "rewrote MSGS.IDX; kept 2 mails, newest mail id 3, notice id 1"},
               {"ALICE", "BOB"},
               {"CAROL"}},
        Damage{"CountTooLarge",
               [](const Files& f) {
                   // Only the count changes and the three entries stay readable, so all mails are
                   // kept and 26223 - 3 = 26220 entries are reported as dropped.
                   patch(f.index, 0, {0x66, 0x6F});
               },
               {"damaged MSGS.IDX: count says 26223 entries but the file holds only 3",
                "dropped 26220 entries that the count takes in", "kept 3 mails"},
               {"ALICE", "BOB", "CAROL"},
               {}},
        Damage{"CountInATwoByteIndex",
               [](const Files& f) {
                   // This replaces the whole file, entries included. The records are still in
                   // MSGS.DAT, but repair finds mails through the index entries, so none is kept.
                   write_file(f.index, Bytes{0x66, 0x6F});
               },
               {"count says 26223 entries but the file holds only 0", "kept 0 mails",
                "the header still names mail 3, which a watcher will not find"},
               {},
               {"ALICE", "BOB", "CAROL"}},
        Damage{"NegativeCount",
               [](const Files& f) {
                   // 0xFFFF reads as -1. With no usable count, the entries that the file holds
                   // still bring back all three mails.
                   patch(f.index, 0, {0xFF, 0xFF});
               },
               {"damaged MSGS.IDX: negative entry count -1", "kept 3 mails"},
               {"ALICE", "BOB", "CAROL"},
               {}},
        Damage{"EntryPointingPastMessages",
               [](const Files& f) {
                   // Entry 1 starts at 520 and its record offset four bytes later. 0x0001869F is
                   // 99999, far past the 599 bytes of MSGS.DAT, so BOB's mail goes though its
                   // record is untouched.
                   patch(f.index, 520 + 4, {0, 0x01, 0x86, 0x9F});
               },
               {"dropped mail 2 (MSGS.IDX entry 1): the record at 99999 runs past the end of "
                "MSGS.DAT (599 bytes)",
                "rewrote MSGS.IDX; kept 2 mails, newest mail id 3"},
               {"ALICE", "CAROL"},
               {"BOB"}},
        Damage{"MessagesCutInTheLastRecord",
               [](const Files& f) { fs::resize_file(f.messages, 560); },
               {"dropped mail 3 (MSGS.IDX entry 2): the record at 534 runs past the end of "
                "MSGS.DAT (560 bytes)",
                "the header still names mail 3, which a watcher will not find; the next post "
                "follows it"},
               {"ALICE", "BOB"},
               {"CAROL"}},
        Damage{"RecordOfAnotherMail",
               [](const Files& f) { patch(f.messages, 469 + 3, {9}); },
               {"dropped mail 2 (MSGS.IDX entry 1): the record at 469 carries mail id 9"},
               {"ALICE", "CAROL"},
               {}},
        Damage{"SenderLengthBeyondItsField",
               [](const Files& f) { patch(f.messages, 404 + 30, {200}); },
               {"dropped mail 1 (MSGS.IDX entry 0): the record at 404: sender length byte 200 "
                "exceeds the 33-character field"},
               {"BOB", "CAROL"},
               {}},
        Damage{"RecordOffsetZero",
               [](const Files& f) {
                   // Clears the record offset of entry 0. ALICE's record is still whole at 404,
                   // but no entry leads to it any more.
                   patch(f.index, 512 + 4, {0, 0, 0, 0});
               },
               {"dropped mail 1 (MSGS.IDX entry 0): record offset 0 never yields a sender"},
               {"BOB", "CAROL"},
               {"ALICE"}},
        Damage{"NoTaggedHeaderSlot",
               [](const Files& f) {
                   // The tag in lower case does not count as the tag. The patch lies before the
                   // first record at 404, so the records and the index stay good and all mails are
                   // kept.
                   patch(f.messages, 20, {'k', 'l', 'v', 'o'});
               },
               {"damaged MSGS.DAT: no slot carries the tag KLVO",
                "rewrote MSGS.DAT; kept 3 mails, newest mail id 3"},
               {"ALICE", "BOB", "CAROL"},
               {}},
        Damage{"HeaderTableCutShort",
               [](const Files& f) { fs::resize_file(f.messages, 100); },
               {"damaged MSGS.DAT: 100 bytes, too short for its header table",
                "dropped mail 1 (MSGS.IDX entry 0): the record at 404 runs past the end of "
                "MSGS.DAT (100 bytes)",
                "dropped mail 3", "rewrote MSGS.IDX, MSGS.DAT; kept 0 mails, newest mail id 3"},
               {},
               {"ALICE", "BOB", "CAROL"}},
        Damage{"MissingIndex",
               [](const Files& f) { fs::remove(f.index); },
               {"damaged MSGS.IDX: missing", "kept 0 mails, newest mail id 3"},
               {},
               {"ALICE", "BOB", "CAROL"}},
        Damage{"MissingMessages",
               [](const Files& f) { fs::remove(f.messages); },
               {"damaged MSGS.DAT: missing", "dropped mail 2 (MSGS.IDX entry 1): no MSGS.DAT",
                "rewrote MSGS.IDX, MSGS.DAT; kept 0 mails, newest mail id 3"},
               {},
               {"ALICE", "BOB", "CAROL"}},
        Damage{"MissingNotice",
               [](const Files& f) { fs::remove(f.alert); },
               {"damaged SYSALRT.DAT: missing", "rewrote SYSALRT.DAT; kept 3 mails", "notice id 0"},
               {"ALICE", "BOB", "CAROL"},
               {}},
        Damage{"NoticeCutInItsText",
               [](const Files& f) { fs::resize_file(f.alert, 10); },
               {"damaged SYSALRT.DAT: 10 bytes, its text field cut short", "notice id 1"},
               {"ALICE", "BOB", "CAROL"},
               {}},
        Damage{"SecondEntryOfAnId",
               [](const Files& f) {
                   // Entry and record both change to id 1. With the entry alone changed, the
                   // record would carry another id than its entry, which is a different kind of
                   // damage. The first entry wins, so BOB's mail is dropped and ALICE's stays.
                   patch(f.index, 520 + 3, {1});
                   patch(f.messages, 469 + 3, {1});
               },
               {"dropped mail 1 (MSGS.IDX entry 1): mail id 1 again: a watcher reads only the "
                "first entry of an id (record_offset 404)",
                "rewrote MSGS.IDX; kept 2 mails, newest mail id 3"},
               {"ALICE", "CAROL"},
               {"BOB"}},
        Damage{"EntryAfterTheCountBesideDamage",
               [](const Files& f) {
                   // The count now leaves out entry 2, though the entry and CAROL's record are
                   // still in the files.
                   patch(f.index, 0, {0, 2});
                   // Clears entry 0's record offset as well, so only BOB's entry is both within
                   // the count and usable. The newest id stays 3 although mail 3 is dropped.
                   patch(f.index, 512 + 4, {0, 0, 0, 0});
               },
               {"dropped mail 1 (MSGS.IDX entry 0): record offset 0",
                "dropped mail 3 (MSGS.IDX entry 2): after the count: left by a post that did "
                "not finish",
                "kept 1 mail, newest mail id 3"},
               {"BOB"},
               {"ALICE", "CAROL"}}),
    test_support::CaseLabel());

// Comparing all three files byte for byte shows that repair does not change a sound mailbox, which
// its message alone would not prove.
TEST_F(DamagedMailboxTool, RepairLeavesAWholeMailboxAsItIs) {
    const Bytes messages = file_bytes(files.messages);
    const Bytes index = file_bytes(files.index);
    const Bytes alert = file_bytes(files.alert);
    const ToolRun repair = urezad("repair " + root);
    EXPECT_EQ(repair.status, 0) << repair.output;
    EXPECT_EQ(repair.output, "mailbox F:\\MAILBOX\\USER0001.MBX in " + drive.root().string() +
                                 " is whole: nothing to repair\n");
    EXPECT_EQ(file_bytes(files.messages), messages);
    EXPECT_EQ(file_bytes(files.index), index);
    EXPECT_EQ(file_bytes(files.alert), alert);
}

TEST_F(DamagedMailboxTool, RepairWantsTheMailboxToBeThere) {
    // Takes away the user's folder with both message files; SYSALRT.DAT lies one level up and
    // stays. Repair mends single missing files but does not make a mailbox anew, so it answers 1
    // and points to create.
    fs::remove_all(user_dir);
    const ToolRun repair = urezad("repair " + root);
    EXPECT_EQ(repair.status, 1) << repair.output;
    EXPECT_THAT(repair.output, HasSubstr("USER0001.MBX; create the mailbox first"));
}

} // namespace
