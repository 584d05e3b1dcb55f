// The urezad tool run as a person runs it: through the shell, reading what it prints and its
// exit status.
#include "tests/center/urezad_run.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Rows print as their labels.
using test_support::PrintTo;

using center_test::root_option;
using center_test::ToolRun;
using center_test::urezad;
using test_support::TempDrive;
using ::testing::HasSubstr;

TEST(Urezad, CreatesPostsAndShowsAMailbox) {
    TempDrive drive;
    std::string root = root_option(drive);

    ToolRun created = urezad("create " + root);
    EXPECT_EQ(created.status, 0) << created.output;
    EXPECT_THAT(created.output, HasSubstr("created mailbox F:\\MAILBOX\\USER0001.MBX"));

    ToolRun alice = urezad("post " + root + " --sender ALICE --subject 'Lunch at noon'");
    EXPECT_EQ(alice.status, 0) << alice.output;
    EXPECT_EQ(alice.output, "posted mail 1 from ALICE\n");

    ToolRun zoe = urezad("post " + root + " --sender 'Zo\u00EB' --id 0x10");
    EXPECT_EQ(zoe.status, 0) << zoe.output;
    EXPECT_EQ(zoe.output, "posted mail 16 from Zo\u00EB\n");

    ToolRun notice = urezad("notice " + root + " --text 'Welcome, BOB' --id 7");
    EXPECT_EQ(notice.status, 0) << notice.output;
    EXPECT_THAT(notice.output, HasSubstr("posted notice 7"));

    ToolRun shown = urezad("show " + root);
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_THAT(shown.output, HasSubstr("newest_mail_id 16 (read by the watchers)"));
    EXPECT_THAT(shown.output, HasSubstr("count 2"));
    EXPECT_THAT(shown.output, HasSubstr("sender \"ALICE\", subject \"Lunch at noon\""));
    EXPECT_THAT(shown.output, HasSubstr("mail_id 16, record_offset 482, sender \"Zo\u00EB\""));
    EXPECT_THAT(shown.output, HasSubstr("notice_id 7, text \"Welcome, BOB\""));
}

TEST(Urezad, WorksOnTheMailboxGiven) {
    TempDrive drive;
    std::string options = root_option(drive) + " --mailbox 'G:\\POST\\BX\\ALICE001.USR'";
    EXPECT_EQ(urezad("create " + options).status, 0);
    EXPECT_EQ(urezad("post " + options + " --sender BOB").status, 0);
    EXPECT_TRUE(
        std::filesystem::exists(drive.root() / "POST" / "BX" / "ALICE001.USR" / "MSGS.DAT"));
    EXPECT_THAT(urezad("show " + options).output, HasSubstr("sender \"BOB\""));
}

struct Failure {
    const char* label;
    std::string arguments; // after the subcommand's --root
    int status;
    std::string message_part;
};

class UrezadRefuses : public ::testing::TestWithParam<Failure> {};

TEST_P(UrezadRefuses, WithAStatusAndAMessage) {
    TempDrive drive;
    ASSERT_EQ(urezad("create " + root_option(drive)).status, 0);
    std::string arguments = GetParam().arguments;
    auto at = arguments.find(' ');
    arguments.insert(at == std::string::npos ? arguments.size() : at, " " + root_option(drive));

    ToolRun run = urezad(arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    EXPECT_THAT(run.output, HasSubstr(GetParam().message_part));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UrezadRefuses,
    ::testing::Values(
        Failure{"SenderOf34", "post --sender " + std::string(34, 'A'), 2,
                "urezad: sender name has 34 characters; at most 33 fit"},
        Failure{"SenderNotEncodable", "post --sender 'x\u20AC'", 2, "(U+20AC)"},
        Failure{"NoticeOf256", "notice --text " + std::string(256, 'N'), 2,
                "notice text has 256 characters; at most 255 fit"},
        Failure{"ShortPath", "post --sender A --mailbox 'F:\\MAILBOX\\USER001.MBX'", 2,
                "has 22 characters; it must have exactly 23"},
        Failure{"BadId", "post --sender A --id 12x", 2, "--id \"12x\" is not a 32-bit number"},
        Failure{"IdTooLarge", "notice --text Hi --id 0x100000000", 2, "is not a 32-bit number"},
        Failure{"MissingSender", "post", 2, "--sender is required"},
        Failure{"NoSubcommand", "", 2, "A subcommand is required"},
        Failure{"MailboxNotCreated", "post --sender A --mailbox 'F:\\MAILBOX\\USER0002.MBX'", 1,
                "create the mailbox first"},
        Failure{"UnknownCommand", "psot --sender A", 2,
                "urezad: 'psot' is not a command: create, post, notice, show, repair or serve"},
        // As the script's mail action: a mail has a sender.
        Failure{"EmptySender", "post --sender ''", 2, "urezad: --sender: mail needs a sender"},
        // The path counts characters as the PC does: with an É it has 23, and only the store's
        // own rule (ASCII folder names) refuses it.
        Failure{"PathWithAnAccentedLetter",
                "post --sender A --mailbox 'F:\\MAILBOX\\USER\u00C9001.MBX'", 2,
                "is not printable ASCII at position 16"},
        Failure{"PathOutsideCodePage437",
                "post --sender A --mailbox 'F:\\MAILBOX\\USER\u20AC001.MBX'", 2,
                "urezad: --mailbox: \"\u20AC\" (U+20AC) at character 16 has no code page 437 "
                "form"}),
    test_support::CaseLabel());

struct RootCase {
    const char* label;
    std::string arguments;
    std::string message_part;
};

class UrezadRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(UrezadRoot, ThatCannotBeUsedIsBadInput) {
    ToolRun run = urezad(GetParam().arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr(GetParam().message_part));
}

INSTANTIATE_TEST_SUITE_P(
    Roots, UrezadRoot,
    ::testing::Values(
        RootCase{"EmptyForCreate", "create --root ''", "--root: needs a folder, not an empty name"},
        RootCase{"EmptyForPost", "post --root '' --sender A", "--root: needs a folder"},
        RootCase{"MissingForPost", "post --root /nonexistent/drive-f --sender A",
                 "--root: the folder /nonexistent/drive-f does not exist"},
        RootCase{"MissingForShow", "show --root /nonexistent/drive-f", "does not exist"}),
    test_support::CaseLabel());

TEST(Urezad, WarnsWhenCreateKeepsADamagedFile) {
    TempDrive drive;
    ASSERT_EQ(urezad("create " + root_option(drive)).status, 0);
    std::ofstream(drive.root() / "MAILBOX" / "USER0001.MBX" / "MSGS.DAT", std::ios::binary)
        << "0123456789";
    ToolRun again = urezad("create " + root_option(drive));
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_THAT(again.output, HasSubstr("kept existing MSGS.DAT"));
    EXPECT_THAT(again.output, HasSubstr("urezad: warning: kept a damaged file: MSGS.DAT: "));
}

// A named pipe in place of a mailbox file would hold the open until someone writes to it; the
// tool refuses it at once instead.
TEST(Urezad, RefusesWhatIsNotARegularFile) {
    for (const char* name : {"MSGS.DAT", "MSGS.IDX", "SYSALRT.DAT"}) {
        SCOPED_TRACE(name);
        TempDrive drive;
        ASSERT_EQ(urezad("create " + root_option(drive)).status, 0);
        const bool notice = std::string(name) == "SYSALRT.DAT"; // beside the users' folders
        const auto file = drive.root() / "MAILBOX" / (notice ? "" : "USER0001.MBX") / name;
        std::filesystem::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        const std::string action = notice ? "notice --text Hello " : "post --sender ALICE ";
        const ToolRun run = urezad(action + root_option(drive));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_THAT(run.output, HasSubstr(std::string(name) + ": not a regular file"));
    }
}

} // namespace
