// The README's script example, taken from the README's own text and run as printed: each
// action's effect is in the account in the order the comments promise, so that the README
// cannot drift from the tool.
#include "tests/apps/tool_run.h"
#include "tests/support/temp_drive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using apps_test::ToolRun;
using test_support::TempDrive;

// The text between `from` and the next `to` in `text`, or "" with a failure.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    const std::size_t end = start == std::string::npos ? start : text.find(to, start + from.size());
    if (end == std::string::npos) {
        ADD_FAILURE() << "the README has no " << from << " ... " << to;
        return "";
    }
    return text.substr(start + from.size(), end - start - from.size());
}

TEST(ReadmeScriptExample, ShowsWhatItsCommentsSayInThatOrder) {
    const std::string readme = apps_test::file_text(README_FILE);
    const std::string script = between(readme, "cat > demo.txt <<'END'\n", "\nEND\n");
    const std::string command = between(readme, "\nEND\n", "\n");
    ASSERT_TRUE(command.starts_with("$rizor shrwatch ")) << command;
    TempDrive folder;
    std::ofstream(folder.root() / "demo.txt") << script << "\n";
    const ToolRun run =
        apps_test::run_tool("cd " + apps_test::quoted(folder.root()) +
                                " && rizor=" + apps_test::quoted(RIZOR_BINARY) + " && " + command,
                            folder);
    ASSERT_EQ(run.status, 0) << run.err;

    // Each effect after the one before it.
    const std::vector<std::string> in_order = {
        "mail from ALICE announced: * * * ALICE has sent you new mail * * *",
        "new-user notice announced: New User Notice: Welcome, BOB * * *",
        "flags 0x03",
        "mail CAROL",
        "tones 742, 594, 742 Hz",
        "mail 7 from DAVE has the seen mail id: SHRWATCH will not announce it",
        "mail DAVE id=7",
        "flags 0x07",
        "poll failed: DOS error 2 opening F:\\MAILBOX\\USER0001.MBX\\MSGS.DAT",
        "poll failed: DOS error 2 opening F:\\MAILBOX\\USER0001.MBX\\MSGS.DAT",
        "message shown: * * * You cannot receive Alerts because of a Dedozov Urezad problem",
        "fault critical F",
        ", after a critical error",
        "dos-busy 90s",
        "disk-busy 10s",
        "key hello",
        "console: \"Not ready reading drive F\\r\\nAbort, Retry, Fail?\"",
        "console: \"R\\r\\n\"",
        "hook 0x13",
        "unload: result 1, SHRWATCH stays in memory",
        "quit",
    };
    std::size_t at = 0;
    for (const std::string& effect : in_order) {
        const std::size_t found = run.out.find(effect, at);
        ASSERT_NE(found, std::string::npos) << "not after what came before: " << effect << "\n"
                                            << run.out;
        at = found + effect.size();
    }
    // Between CAROL's mail and DAVE's the tones sound, and no banner is shown.
    const std::string carol = between(run.out, "mail CAROL", "mail DAVE");
    EXPECT_EQ(carol.find("announced"), std::string::npos) << carol;
    // DAVE's mail, id 7 and seen, is not announced before the flags change.
    const std::string dave = between(run.out, "mail DAVE id=7", "flags 0x07");
    EXPECT_EQ(dave.find("tones"), std::string::npos) << dave;
}

} // namespace
