#include "center/center_error.h"
#include "center/mailbox_id.h"
#include "center/mailbox_path.h"
#include "tests/support/case_label.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace center {
namespace {

struct GoodPath {
    std::string text;
    char drive;
    std::vector<std::string> alert_dirs;
    std::string user_dir;
};

class MailboxPathAccepts : public ::testing::TestWithParam<GoodPath> {};

TEST_P(MailboxPathAccepts, CutsAtTheFixedPlacesInUpperCase) {
    const GoodPath& good = GetParam();
    MailboxPath path = parse_mailbox_path(good.text);
    EXPECT_EQ(path.drive, good.drive);
    EXPECT_EQ(path.alert_dirs, good.alert_dirs);
    EXPECT_EQ(path.user_dir, good.user_dir);
    EXPECT_EQ(path.text.size(), MAILBOX_PATH_LEN);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MailboxPathAccepts,
    ::testing::Values(GoodPath{"F:\\MAILBOX\\USER0001.MBX", 'F', {"MAILBOX"}, "USER0001.MBX"},
                      GoodPath{"g:\\mailbox\\user0001.mbx", 'G', {"MAILBOX"}, "USER0001.MBX"},
                      GoodPath{"F:\\MA\\BOXX\\USER0001.MBX", 'F', {"MA", "BOXX"}, "USER0001.MBX"},
                      GoodPath{"Z:\\MAI.BOX\\A_B-C~D!.$$$", 'Z', {"MAI.BOX"}, "A_B-C~D!.$$$"}));

struct BadPath {
    const char* label;
    std::string text;
    std::string message_part;
};

class MailboxPathRefuses : public ::testing::TestWithParam<BadPath> {};

TEST_P(MailboxPathRefuses, WithAMessageNamingTheProblem) {
    const BadPath& bad = GetParam();
    try {
        parse_mailbox_path(bad.text);
        FAIL() << "accepted " << bad.text;
    } catch (const CenterError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::bad_input);
        EXPECT_THAT(error.what(), ::testing::HasSubstr(bad.message_part));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MailboxPathRefuses,
    ::testing::Values(
        BadPath{"TooShort", "F:\\MAILBOX\\USER001.MBX",
                "has 22 characters; it must have exactly 23"},
        BadPath{"TooLong", "F:\\MAILBOX\\USER00001.MBX",
                "has 24 characters; it must have exactly 23"},
        BadPath{"Empty", "", "has 0 characters"},
        BadPath{"NoDrive", "FF\\MAILBOX\\USER0001.MBX", "must begin with a drive letter"},
        BadPath{"DigitDrive", "1:\\MAILBOX\\USER0001.MBX", "must begin with a drive letter"},
        BadPath{"RelativeToDrive", "F:MAILBOXX\\USER0001.MBX", "must begin with a drive letter"},
        BadPath{"DirectoryPartNotTen", "F:\\MAILBOXX\\USER001.MBX", "backslash as character 11"},
        BadPath{"UserDirNotEightDotThree", "F:\\MAILBOX\\USER0001MBXX", "not a DOS name of 8"},
        BadPath{"UserDirNested", "F:\\MAILBOX\\USER\\001.MBX", "not a DOS name of 8"},
        BadPath{"SpaceInDirectory", "F:\\MAIL BX\\USER0001.MBX", "\"MAIL BX\", which is not a DOS"},
        BadPath{"DoubleBackslash", "F:\\MAILBO\\\\USER0001.MBX", "empty directory name"},
        BadPath{"NotAscii", "F:\\MAILB\xC3\x96X\\USER001.MBX",
                "not printable ASCII at position 9"}),
    test_support::CaseLabel());

struct IdFolder {
    std::uint32_t mailbox_id;
    const char* user_dir; // nullptr: no folder
};

// A mailbox id names the user folder USER%04X.MBX in F:\MAILBOX, a path of the shape the
// watchers are handed; an id above 0xFFFF names none.
TEST(MailboxId, NamesItsUserFolderInTheMailboxFolder) {
    const IdFolder cases[] = {
        {0, "USER0000.MBX"},      {1, "USER0001.MBX"},      {0x00AB, "USER00AB.MBX"},
        {0xBEEF, "USERBEEF.MBX"}, {0xFFFF, "USERFFFF.MBX"}, {0x10000, nullptr},
        {0xFFFFFFFF, nullptr},
    };
    for (const IdFolder& c : cases) {
        const auto path = mailbox_path_of_id(c.mailbox_id);
        if (c.user_dir == nullptr) {
            ASSERT_FALSE(path) << c.mailbox_id;
            EXPECT_THAT(path.error(), ::testing::HasSubstr("names no user folder"));
            continue;
        }
        ASSERT_TRUE(path) << c.mailbox_id;
        const MailboxPath parsed = parse_mailbox_path(*path);
        EXPECT_EQ(parsed.alert_dirs, std::vector<std::string>{"MAILBOX"}) << *path;
        EXPECT_EQ(parsed.user_dir, c.user_dir) << *path;
    }
}

} // namespace
} // namespace center
