// The ids that urezad post gives, as a person meets them: a post without --id follows the
// largest id in the mailbox, not the newest one, and an id that a mail there carries already
// is refused, since a watcher would announce the new mail with the old one's sender.
#include "tests/center/urezad_run.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using center_test::root_option;
using center_test::ToolRun;
using center_test::urezad;
using test_support::Bytes;
using test_support::file_bytes;
using test_support::TempDrive;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr int EXIT_BAD_INPUT = 2;

class UrezadMailIds : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(urezad("create " + root).status, 0); }

    ToolRun post(const std::string& sender, const std::string& id = "") {
        return urezad("post " + root + " --sender " + sender + (id.empty() ? "" : " --id " + id));
    }

    TempDrive drive;
    std::string root = root_option(drive);
    fs::path user_dir = drive.root() / "MAILBOX" / "USER0001.MBX";
};

// Before, the two plain posts took 4 and 5 (the header's newest id + 1), and a watcher then
// announced DAVE's mail 5 as ALICE's.
TEST_F(UrezadMailIds, APlainPostFollowsTheLargestIdThere) {
    EXPECT_EQ(post("ALICE", "5").output, "posted mail 5 from ALICE\n");
    EXPECT_EQ(post("BOB", "3").output, "posted mail 3 from BOB\n");
    EXPECT_EQ(post("CAROL").output, "posted mail 6 from CAROL\n");
    EXPECT_EQ(post("DAVE").output, "posted mail 7 from DAVE\n");

    const ToolRun shown = urezad("show " + root);
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_THAT(shown.output, HasSubstr("newest_mail_id 7 (read by the watchers)"));
    EXPECT_THAT(shown.output, Not(HasSubstr("!"))) << shown.output;
}

TEST_F(UrezadMailIds, AnIdThatIsThereIsRefusedNamingItsMail) {
    ASSERT_EQ(post("ALICE", "5").status, 0);
    ASSERT_EQ(post("BOB", "3").status, 0);
    const Bytes messages = file_bytes(user_dir / "MSGS.DAT");
    const Bytes index = file_bytes(user_dir / "MSGS.IDX");

    for (const char* id : {"5", "0x5", "3"}) {
        SCOPED_TRACE(id);
        const ToolRun refused = post("DAVE", id);
        EXPECT_EQ(refused.status, EXIT_BAD_INPUT) << refused.output;
        const std::string sender = std::string(id) == "3" ? "BOB" : "ALICE";
        const std::string number = std::string(id) == "3" ? "3" : "5";
        EXPECT_THAT(refused.output, HasSubstr("urezad: mail " + number +
                                              " is already in the mailbox, from " + sender));
        EXPECT_THAT(refused.output,
                    HasSubstr("give another id, or none for the next free one (6)"));
        EXPECT_EQ(file_bytes(user_dir / "MSGS.DAT"), messages);
        EXPECT_EQ(file_bytes(user_dir / "MSGS.IDX"), index);
    }
    EXPECT_EQ(post("DAVE", "4").output, "posted mail 4 from DAVE\n");
}

TEST_F(UrezadMailIds, APostPastTheLargestIdIsRefused) {
    ASSERT_EQ(post("ALICE", "0xFFFFFFFF").status, 0);
    ASSERT_EQ(post("BOB", "2").status, 0);
    const Bytes index = file_bytes(user_dir / "MSGS.IDX");

    const ToolRun refused = post("CAROL");
    EXPECT_EQ(refused.status, EXIT_BAD_INPUT) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("the largest mail id in the mailbox is 4294967295, so "
                                          "the next one does not fit in 32 bits; give an id"));
    EXPECT_EQ(file_bytes(user_dir / "MSGS.IDX"), index);
    EXPECT_EQ(post("CAROL", "0xFFFFFFFF").status, EXIT_BAD_INPUT);
    EXPECT_EQ(post("CAROL", "1").output, "posted mail 1 from CAROL\n");
}

// A mailbox written by another program (or by this store before it refused taken ids).
TEST_F(UrezadMailIds, ShowFlagsASecondEntryOfAnId) {
    ASSERT_EQ(post("ALICE").status, 0);
    ASSERT_EQ(post("BOB").status, 0);
    for (const auto& [file, at] :
         {std::pair{"MSGS.IDX", 520 + 3}, std::pair{"MSGS.DAT", 469 + 3}}) {
        Bytes bytes = file_bytes(user_dir / file);
        bytes[at] = 1; // entry 1 and its record now carry mail id 1, as entry 0 does
        test_support::write_file(user_dir / file, bytes);
    }

    const ToolRun shown = urezad("show " + root);
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_THAT(shown.output, HasSubstr("entry 1: mail_id 1, record_offset 469, sender \"BOB\"\n"
                                        "    ! mail id 1 again: a watcher reads only the first "
                                        "entry of an id (record_offset 404) and gives its sender "
                                        "for this mail\n"));
    EXPECT_THAT(shown.output, HasSubstr("The mailbox is damaged (the lines marked !)"));
}

} // namespace
