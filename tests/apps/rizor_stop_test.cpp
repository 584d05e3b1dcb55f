// A rizor run always ends: at a stop signal (with the account, the virtual time reached and
// status 130), at its --run time whatever the foreground is doing, and when a mailbox file is
// something DOS cannot open (a named pipe) instead of hanging in the host's open().
#include "tests/apps/tool_run.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Rows print as their labels.
using test_support::PrintTo;

using apps_test::quoted;
using apps_test::rizor;
using apps_test::ToolRun;
using apps_test::write_script;
using test_support::TempDrive;
using ::testing::HasSubstr;

// Far more than any of these runs needs; a run that hangs is killed and fails the test.
constexpr const char* HANG_LIMIT = "timeout -s KILL 120 ";

// The virtual time an account line "... at virtual time HH:MM:SS.cc" names, in seconds.
double virtual_seconds_reached(const std::string& account) {
    std::smatch found;
    if (!std::regex_search(account, found,
                           std::regex("interrupted by a stop signal at virtual time "
                                      "([0-9]+):([0-9]+):([0-9]+\\.[0-9]+)"))) {
        ADD_FAILURE() << "no interruption in the account:\n" << account;
        return 1e9;
    }
    return std::stod(found[1]) * 3600 + std::stod(found[2]) * 60 + std::stod(found[3]);
}

struct StopCase {
    std::string label;
    std::string arguments; // after "shrwatch --headless"
    std::string script;    // given with --script when not empty
    std::string signal;    // as kill names it
    double most_virtual_s = 0;
};

class RizorStops : public ::testing::TestWithParam<StopCase> {};

// The signal comes a second into the run; the run ends there, far from its --run time.
TEST_P(RizorStops, AtAStopSignalWithTheAccountAndStatus130) {
    TempDrive folder;
    std::string arguments = "shrwatch --headless " + GetParam().arguments;
    if (!GetParam().script.empty()) {
        arguments += " --script " + write_script(folder, GetParam().script);
    }
    const ToolRun run = apps_test::run_tool("{ " + std::string(HANG_LIMIT) + quoted(RIZOR_BINARY) +
                                                " " + arguments + " & pid=$!; sleep 1; kill -" +
                                                GetParam().signal + " $pid; wait $pid; }",
                                            folder);
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_THAT(run.out, HasSubstr("SHRWATCH resident"));
    EXPECT_LT(virtual_seconds_reached(run.out), GetParam().most_virtual_s) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, RizorStops,
    ::testing::Values(
        StopCase{"InterruptOnALongRun", "--speed 1 --run 10m", "", "INT", 60},
        StopCase{"TerminateDuringALongDosBusy", "--speed 1 --run 10m", "1s dos-busy 100h\n", "TERM",
                 60},
        StopCase{"TerminateDuringALongDiskBusy", "--speed 1 --run 10m", "1s disk-busy 100h\n",
                 "TERM", 60},
        StopCase{"TerminateAtTheSlowestSpeed", "--speed 0.1 --run 10m", "", "TERM", 6},
        StopCase{"InterruptAtTheSlowestSpeed", "--speed 0.1 --run 10m", "", "INT", 6}),
    test_support::CaseLabel{});

// As fast as the host goes, a 100-hour busy step would take minutes; the run ends at 10m.
TEST(RizorRunTime, EndsTheRunWhateverTheForegroundIsDoing) {
    for (const std::string busy : {"dos-busy", "disk-busy"}) {
        TempDrive folder;
        const ToolRun run = rizor("shrwatch --headless --run 10m --script " +
                                      write_script(folder, "5s " + busy + " 100h\n"),
                                  folder);
        EXPECT_EQ(run.status, 0) << busy << ": " << run.err;
        EXPECT_THAT(run.out,
                    HasSubstr("00:10:00.00 the run's time is over while the foreground is still "
                              "busy"))
            << busy;
    }
}

// With standard error on a terminal (script(1) gives it one), a run of a few host seconds shows
// its progress on one status line: virtual time reached, speed, time left.
TEST(RizorProgress, ShowsOnATerminalDuringALongRun) {
    TempDrive folder;
    const ToolRun run = apps_test::run_tool(
        std::string(HANG_LIMIT) + "script -qec \"" + RIZOR_BINARY +
            " shrwatch --headless --speed 100 --run 5m >/dev/null\" /dev/null </dev/null",
        folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::ContainsRegex("virtual 00:0[0-9]:[0-9.]+ of 00:05:00.00, "
                                                  "[0-9]+x real time, about [0-9]+ s left"));
}

// A quit while TLKWATCH's network is still coming up stops the clock that the wait for it
// counts on: the run ends at the quit, and nothing is started.
TEST(RizorQuit, BeforeTheNetworkIsUpEndsTheRunThere) {
    TempDrive folder;
    const ToolRun run = apps_test::run_tool(std::string(HANG_LIMIT) + quoted(RIZOR_BINARY) +
                                                " tlkwatch --headless --run 5m --script " +
                                                write_script(folder, "1s quit\n+3s unload\n"),
                                            folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("00:00:01.00 quit at virtual time 00:00:01.00"));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("TLKWATCH ended")));
}

struct SpecialFileCase {
    std::string label;
    std::string file; // under the drive's folder
    // Newer mails come with copied MSGS.DATs, for a file only a poll with news opens.
    bool newer_mail = false;
};

class RizorSpecialFile : public ::testing::TestWithParam<SpecialFileCase> {};

// A named pipe in place of a mailbox file would block the host's open() for good; DOS refuses
// it, and the watcher shows its problem banner after two failed polls. The index is opened
// only when a mail is new, so there it takes two new mails whose lookups fail alike.
TEST_P(RizorSpecialFile, IsRefusedWithADosErrorAndTheProblemBanner) {
    TempDrive drive;
    TempDrive newer;
    TempDrive newest;
    const std::string urezad = quoted(UREZAD_BINARY);
    auto mailbox_with = [&urezad](const TempDrive& folder,
                                  const std::vector<std::string>& senders) {
        std::string made = urezad + " create --root " + quoted(folder.root()) + " >/dev/null";
        for (const std::string& sender : senders) {
            made += " && " + urezad + " post --root " + quoted(folder.root()) + " --sender " +
                    sender + " >/dev/null";
        }
        return made;
    };
    const std::string setup = mailbox_with(drive, {"ALICE"}) + " && " +
                              mailbox_with(newer, {"ALICE", "BOB"}) + " && " +
                              mailbox_with(newest, {"ALICE", "BOB", "CAROL"});
    ASSERT_EQ(apps_test::run_tool(setup, drive).status, 0);
    const std::filesystem::path pipe = drive.root() / GetParam().file;
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string script = "# nothing\n";
    if (GetParam().newer_mail) {
        const std::string target =
            " \"" + (drive.root() / "MAILBOX/USER0001.MBX/MSGS.DAT").string() + "\"\n";
        script = "20s copy \"" + (newer.root() / "MAILBOX/USER0001.MBX/MSGS.DAT").string() + "\"" +
                 target + "+100s copy \"" +
                 (newest.root() / "MAILBOX/USER0001.MBX/MSGS.DAT").string() + "\"" + target;
    }
    const ToolRun run =
        apps_test::run_tool(std::string(HANG_LIMIT) + quoted(RIZOR_BINARY) +
                                " shrwatch --headless --run 4m --mount F=" + quoted(drive.root()) +
                                " --script " + write_script(drive, script),
                            drive);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("DOS error 5 opening F:\\MAILBOX\\"));
    EXPECT_THAT(run.out, HasSubstr("message shown: * * * You cannot receive Alerts because of a "));
}

INSTANTIATE_TEST_SUITE_P(
    NamedPipes, RizorSpecialFile,
    ::testing::Values(SpecialFileCase{"Messages", "MAILBOX/USER0001.MBX/MSGS.DAT"},
                      SpecialFileCase{"Alerts", "MAILBOX/SYSALRT.DAT"},
                      SpecialFileCase{"Index", "MAILBOX/USER0001.MBX/MSGS.IDX", true}),
    test_support::CaseLabel{});

} // namespace
