// rizor's scripts: every action with its arguments, times since boot and after the previous
// line, comments, quoting, paths against the script's folder, and each kind of bad line
// refused with its line number.
#include "apps/rizor/script/script.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

using namespace rizor;
using testing::StartsWith;

constexpr std::uint64_t SECOND = 1193182;
constexpr std::uint64_t TICK = 65536;
const std::filesystem::path FOLDER = "/runs/demo";

Script parsed_or_fail(std::string_view text, const std::filesystem::path& folder = FOLDER) {
    wire::Result<Script, std::string> script = parse_script(text, folder);
    if (!script) {
        ADD_FAILURE() << script.error();
        return {};
    }
    return *script;
}

TEST(ScriptActions, EveryActionWithItsArguments) {
    const Script script = parsed_or_fail("1s mail Ana Müller\n"
                                         "2s mail bob id=0x10\n"
                                         "3s notice Welcome to the new server id=7\n"
                                         "4s copy new/MSGS.DAT ../F/MAILBOX/MSGS.DAT\n"
                                         "5s remove /tmp/gone.dat\n"
                                         "6s flags 0x06\n"
                                         "7s seen-mail 4294967295\n"
                                         "8s seen-notice 3\n"
                                         "9s fault open 5\n"
                                         "10s fault open 0x20 count=3\n"
                                         "11s fault critical f: count=2\n"
                                         "12s dos-busy 500ms\n"
                                         "13s disk-busy 2t\n"
                                         "14s key \"dir\\r\"\n"
                                         "15s hook 0x1C\n"
                                         "16s unload\n"
                                         "17s quit\n"
                                         "18s read F:\\MAILBOX\\NEWS.TXT\n");
    const std::vector<ScriptArguments> expected = {
        MailAction{"Ana Müller", std::nullopt},
        MailAction{"bob", 0x10},
        NoticeAction{"Welcome to the new server", 7},
        CopyAction{"/runs/demo/new/MSGS.DAT", "/runs/F/MAILBOX/MSGS.DAT"},
        RemoveAction{"/tmp/gone.dat"},
        FlagsAction{6},
        SeenMailAction{4294967295u},
        SeenNoticeAction{3},
        FaultOpenAction{5, 1},
        FaultOpenAction{0x20, 3},
        FaultCriticalAction{'F', 2},
        DosBusyAction{596591},
        DiskBusyAction{2 * TICK},
        KeyAction{"dir\r"},
        HookAction{0x1C},
        UnloadAction{},
        QuitAction{},
        ReadAction{"F:\\MAILBOX\\NEWS.TXT"},
    };
    const std::vector<std::string> names = {
        "mail",      "mail",        "notice",     "copy",       "remove",         "flags",
        "seen-mail", "seen-notice", "fault open", "fault open", "fault critical", "dos-busy",
        "disk-busy", "key",         "hook",       "unload",     "quit",           "read"};
    ASSERT_EQ(script.size(), expected.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(script[i].line, static_cast<int>(i + 1));
        EXPECT_EQ(script[i].at_cycles, (i + 1) * SECOND);
        EXPECT_EQ(script[i].action, names[i]);
        EXPECT_EQ(script[i].arguments, expected[i]);
    }
    EXPECT_EQ(script[9].text, "fault open 0x20 count=3");
}

TEST(ScriptTimes, PlusIsAfterThePreviousLineAndCommentsOnlyCountAsLines) {
    const Script script = parsed_or_fail("# a run\r\n"
                                         "\n"
                                         "+2s flags 6\r\n"
                                         "   # indented comment\n"
                                         "\t+1500t flags 7\n"
                                         "+0s flags 5\n"
                                         "2m quit");
    ASSERT_EQ(script.size(), 4u);
    EXPECT_EQ(script[0].line, 3);
    EXPECT_EQ(script[0].at_cycles, 2 * SECOND);
    EXPECT_EQ(script[1].line, 5);
    EXPECT_EQ(script[1].at_cycles, 2 * SECOND + 1500 * TICK);
    EXPECT_EQ(script[2].at_cycles, script[1].at_cycles); // same time, kept in written order
    EXPECT_EQ(script[2].arguments, ScriptArguments{FlagsAction{5}});
    EXPECT_EQ(script[3].line, 7);
    EXPECT_EQ(script[3].at_cycles, 120 * SECOND);
}

struct TextCase {
    const char* line;
    ScriptArguments arguments;
};

class ScriptTexts : public testing::TestWithParam<TextCase> {};

TEST_P(ScriptTexts, KeepBlanksInsideAndTakeALastIdWord) {
    const Script script = parsed_or_fail(GetParam().line);
    ASSERT_EQ(script.size(), 1u);
    EXPECT_EQ(script[0].arguments, GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Quoting, ScriptTexts,
    testing::Values(TextCase{"1s notice  two   words  ", NoticeAction{"two   words", {}}},
                    TextCase{"1s notice \"  padded  \" id=5", NoticeAction{"  padded  ", 5}},
                    TextCase{"1s notice \"ends in id=5\"", NoticeAction{"ends in id=5", {}}},
                    // A '#' after a blank starts a comment; inside a quoted word, or within a
                    // word, it is text.
                    TextCase{"1s notice say \"hi\" # now", NoticeAction{"say \"hi\"", {}}},
                    TextCase{"1s notice \"Room #5\" #5", NoticeAction{"Room #5", {}}},
                    TextCase{"1s notice \"a \\\" #b\" #c", NoticeAction{"a \" #b", {}}},
                    TextCase{"1s notice a#b", NoticeAction{"a#b", {}}},
                    TextCase{"1s notice \"a \\\"b\\\" \\\\ c\"", NoticeAction{"a \"b\" \\ c", {}}},
                    TextCase{"1s mail \"Ana K\" id=2", MailAction{"Ana K", 2}},
                    TextCase{"1s key F:\\MAILBOX", KeyAction{"F:\\MAILBOX"}},
                    TextCase{"1s key \"\\x1B\\x00x\"", KeyAction{std::string("\x1B\0x", 3)}},
                    TextCase{"1s copy \"with space/a b\" c",
                             CopyAction{"/runs/demo/with space/a b", "/runs/demo/c"}}));

struct BadLine {
    const char* script;
    const char* message;
};

class BadScripts : public testing::TestWithParam<BadLine> {};

TEST_P(BadScripts, AreRefusedWithTheLineAndWhy) {
    const wire::Result<Script, std::string> script = parse_script(GetParam().script, FOLDER);
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadScripts,
    testing::Values(
        BadLine{"# mail\n\n90s mial bob\n", "line 3: unknown action 'mial'"},
        BadLine{"20s flags 1\n+1s flags 2\n10s flags 3",
                "line 3: time goes backwards: '10s' is before the previous action's time"},
        BadLine{"90x quit", "line 1: '90x' is not a duration (a number and a unit: ms, s, m, h, "
                            "or t for timer ticks, as in 90s or 1500t)"},
        BadLine{"+ quit", "line 1: '+' needs a duration right after it, as in +5s"},
        BadLine{"+5x quit", "line 1: after '+', '5x' is not a duration (a number and a unit: ms, "
                            "s, m, h, or t for timer ticks, as in 90s or 1500t)"},
        BadLine{"1s quit\n+281474976710655t quit",
                "line 2: '+281474976710655t' is too long a time"},
        BadLine{"5s", "line 1: no action after the time"},
        BadLine{"1s flags 1\n1s flags 300", "line 2: flags needs a number 0..255, not '300'"},
        BadLine{"1s flags", "line 1: flags needs a number 0..255"},
        BadLine{"1s flags six", "line 1: flags needs a number 0..255, not 'six'"},
        BadLine{"1s flags 1 2", "line 1: unexpected '2' after flags"},
        BadLine{"1s seen-mail 4294967296",
                "line 1: seen-mail needs a number 0..4294967295, not '4294967296'"},
        BadLine{"1s seen-notice", "line 1: seen-notice needs a number 0..4294967295"},
        BadLine{"1s hook 0x100", "line 1: hook needs a number 0..255, not '0x100'"},
        BadLine{"1s unload now", "line 1: unexpected 'now' after unload"},
        BadLine{"1s quit now", "line 1: unexpected 'now' after quit"},
        BadLine{"1s copy a", "line 1: copy needs a source and a destination"},
        BadLine{"1s copy a b c", "line 1: unexpected 'c' after copy"},
        BadLine{"1s remove", "line 1: remove needs a path"},
        BadLine{"1s remove \"\"", "line 1: remove needs a path"},
        BadLine{"1s mail", "line 1: mail needs a sender"},
        BadLine{"1s mail id=5", "line 1: mail needs a sender"},
        BadLine{"1s mail bob id=x", "line 1: id needs a number 0..4294967295, not 'x'"},
        BadLine{"1s notice", "line 1: notice needs a text"},
        BadLine{"1s notice \"\"", "line 1: notice needs a text"},
        BadLine{"1s notice \"open", "line 1: a quoted text has no closing quote"},
        BadLine{"1s notice \"open\\\"", "line 1: a quoted text has no closing quote"},
        BadLine{"1s notice \"a\"b", "line 1: a closing quote must end its word"},
        BadLine{"1s notice \"a\" b", "line 1: unexpected 'b' after notice's text"},
        BadLine{"1s notice \"a\" id=1 b", "line 1: unexpected 'b' after notice"},
        BadLine{"1s key \"\\q\"",
                "line 1: unknown escape '\\q' in a quoted text (use \\\" \\\\ \\r or \\xHH)"},
        BadLine{"1s key \"\\x4\"", "line 1: \\x needs two hex digits after it"},
        BadLine{"1s key", "line 1: key needs a text"},
        BadLine{"1s key café",
                "line 1: key text must be ASCII; write other codes as \\xHH in quotes"},
        BadLine{"1s fault", "line 1: fault needs 'open' or 'critical'"},
        BadLine{"1s fault close 2", "line 1: fault needs 'open' or 'critical', not 'close'"},
        BadLine{"1s fault open", "line 1: fault open needs a number 1..255"},
        BadLine{"1s fault open 0", "line 1: fault open needs a number 1..255, not '0'"},
        BadLine{"1s fault open 2 count=0", "line 1: count needs a number 1..4294967295, not '0'"},
        BadLine{"1s fault open 2 times=3", "line 1: unexpected 'times=3' after fault open"},
        BadLine{"1s fault critical 7",
                "line 1: fault critical needs a drive letter, such as F, not '7'"},
        BadLine{"1s fault critical F:: count=1",
                "line 1: fault critical needs a drive letter, such as F, not 'F::'"},
        BadLine{"1s dos-busy", "line 1: dos-busy needs a duration, such as 2s"},
        BadLine{"1s read", "line 1: read needs a DOS path, such as F:\\MAILBOX\\NEWS.TXT"},
        BadLine{"1s disk-busy 5x",
                "line 1: disk-busy: '5x' is not a duration (a number and a unit: ms, s, m, h, or "
                "t for timer ticks, as in 90s or 1500t)"},
        BadLine{"1s disk-busy 5s 6s", "line 1: unexpected '6s' after disk-busy"}));

TEST(BadScripts, TextsTheMailboxStoreWouldRefuseStopTheScript) {
    const wire::Result<Script, std::string> long_sender =
        parse_script("1s mail " + std::string(34, 'x'), FOLDER);
    ASSERT_FALSE(long_sender.ok());
    EXPECT_THAT(long_sender.error(), StartsWith("line 1: sender name"));
    const wire::Result<Script, std::string> control =
        parse_script("1s notice \"bell\\x07\"", FOLDER);
    ASSERT_FALSE(control.ok());
    EXPECT_THAT(control.error(), StartsWith("line 1: notice text"));
}

TEST(ScriptFiles, ResolvePathsAgainstTheScriptsFolder) {
    test_support::TempDrive folder;
    const std::filesystem::path file = folder.root() / "run.txt";
    std::ofstream(file) << "1s remove MAILBOX/MSGS.DAT\n";
    const wire::Result<Script, std::string> script = read_script(file);
    ASSERT_TRUE(script.ok()) << script.error();
    ASSERT_EQ(script->size(), 1u);
    EXPECT_EQ(std::get<RemoveAction>(script->front().arguments).destination,
              (folder.root() / "MAILBOX/MSGS.DAT").lexically_normal());
}

TEST(ScriptFiles, ThatCannotBeReadAreRefusedByName) {
    test_support::TempDrive folder;
    const std::filesystem::path missing = folder.root() / "missing.txt";
    EXPECT_EQ(read_script(missing).error(),
              "cannot read the script '" + missing.string() + "': No such file or directory");
    EXPECT_EQ(read_script(folder.root()).error(),
              "cannot read the script '" + folder.root().string() + "': it is a folder");
}

} // namespace
