// TLKWATCH and the mail center in two processes on one LocalTalk-over-UDP segment, inside a
// private network namespace that the test runner makes (scripts/in-private-network):
// `urezad serve` answers, `rizor tlkwatch --net ltoudp` starts TLKWATCH, and a mail posted
// with `urezad post` is announced on the PC. Skipped, with the reason, where no namespace can
// be made: multicast to the group never leaves one.
#include "tests/support/command_run.h"
#include "tests/support/private_network.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test_support::file_text;
using test_support::TempDrive;

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// On either driver: LTDRIVER's serial link bridged to LocalTalk over UDP as the stand-in's
// node is.
class RizorTlkwatchOnEitherDriver : public ::testing::TestWithParam<std::string> {};

TEST_P(RizorTlkwatchOnEitherDriver, AMailPostedToTheServerInAnotherProcessIsAnnounced) {
    REQUIRE_PRIVATE_NETWORK();
    const TempDrive drive;
    const std::filesystem::path& folder = drive.root();
    const std::filesystem::path root = folder / "center";
    const std::filesystem::path trace = folder / "trace.jsonl";
    std::filesystem::create_directory(root);
    const std::string urezad = std::string("'") + UREZAD_BINARY + "'";
    // At four times real time, TLKWATCH's second poll (45 s after its first) comes some 12 s
    // after its first; the mail is posted a second after the server logs the session opened,
    // so after the first poll has recorded the ids however slowly this host boots the PC.
    // TLKWATCH starts once the server has registered its name (after looking it up first).
    const std::string script =
        urezad + " create --root " + quoted(root) + " >/dev/null && { " + urezad +
        " serve --root " + quoted(root) + " >" + quoted(folder / "serve.out") + " 2>&1 & " +
        "server=$!; for i in $(seq 100); do grep -qs registered " + quoted(folder / "serve.out") +
        " && break; sleep 0.1; done; ( for i in $(seq 600); do grep -qs session_opened " +
        quoted(folder / "serve.out") + " && break; sleep 0.1; done; sleep 1; " + urezad +
        " post --root " + quoted(root) + " --sender ALICE >/dev/null ) & '" + RIZOR_BINARY +
        "' tlkwatch --net ltoudp --driver " + GetParam() +
        " --speed 4 --headless --run 75s --trace " + quoted(trace) + " 2>" +
        quoted(folder / "rizor.err") + "; status=$?; kill -INT $server; wait; " + "exit $status; }";
    const test_support::CommandRun run = test_support::run_command(script);
    EXPECT_EQ(run.status, 0) << file_text(folder / "rizor.err") << file_text(folder / "serve.out");
    EXPECT_THAT(run.out, HasSubstr("TLKWATCH resident"));
    EXPECT_THAT(run.out, HasSubstr("first poll recorded the mail center's newest ids"));
    EXPECT_THAT(run.out,
                HasSubstr("mail from ALICE announced: * * * ALICE has sent you new mail * * *"));
    const std::string events = file_text(trace);
    EXPECT_THAT(events, HasSubstr(R"("link":"ltoudp")"));
    EXPECT_THAT(events, HasSubstr(R"("ev":"session")"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, RizorTlkwatchOnEitherDriver,
                         ::testing::Values("stand-in", "program"), [](const auto& driver) {
                             return driver.param == "program" ? std::string("Program")
                                                              : std::string("StandIn");
                         });

// Each run of rizor boots a PC at the same time of day that takes the same node, socket and
// session word as its last run, and a run that ends leaves its session at the server: two PCs
// at once, booted again one after the other, each announce the mail posted to its own mailbox
// in both runs.
TEST(RizorTlkwatchOnTheWire, TwoPcsAtOnceAnnounceTheirOwnMailAndAgainWhenBootedAgain) {
    REQUIRE_PRIVATE_NETWORK();
    const TempDrive drive;
    const std::filesystem::path& folder = drive.root();
    const std::filesystem::path root = folder / "center";
    std::filesystem::create_directory(root);
    const std::string urezad = std::string("'") + UREZAD_BINARY + "'";
    const char* const senders[2][2] = {{"ALICE", "BOB"}, {"CAROL", "DAVE"}};
    // One PC's run: its mailbox, a mail posted 5 s in (after the first poll has recorded the
    // ids), 120 s at four times real time, so that a poll lost on a busy host is made up by the
    // next session before the run ends; its output in pc<run><mailbox>.out.
    const auto run_pc = [&](int run, int mailbox) {
        const std::string name = "pc" + std::to_string(run) + std::to_string(mailbox);
        const std::filesystem::path script = folder / (name + ".txt");
        std::ofstream(script) << "5s mail " << senders[run][mailbox - 1] << "\n";
        return "'" + std::string(RIZOR_BINARY) + "' tlkwatch --net ltoudp --speed 4 --headless " +
               "--run 120s --mailbox-id 0000000" + std::to_string(mailbox) + " --center-root " +
               quoted(root) + " --script " + quoted(script) + " >" +
               quoted(folder / (name + ".out")) + " 2>" + quoted(folder / (name + ".err"));
    };
    std::string shell = urezad + " create --root " + quoted(root) + " >/dev/null && " + urezad +
                        " create --root " + quoted(root) +
                        " --mailbox 'F:\\MAILBOX\\USER0002.MBX' >/dev/null && { " + urezad +
                        " serve --root " + quoted(root) + " >" + quoted(folder / "serve.out") +
                        " 2>&1 & server=$!; for i in $(seq 100); do grep -qs registered " +
                        quoted(folder / "serve.out") + " && break; sleep 0.1; done; ";
    // The second PC a second later, so that the two do not ask for a node number at once.
    for (int run = 0; run < 2; ++run)
        shell += run_pc(run, 1) + " & a=$!; sleep 1; " + run_pc(run, 2) + " & b=$!; wait $a $b; ";
    shell += "kill -INT $server; wait; }";
    const test_support::CommandRun ran = test_support::run_command(shell);
    const std::string served = file_text(folder / "serve.out");
    for (int run = 0; run < 2; ++run) {
        for (int mailbox = 1; mailbox <= 2; ++mailbox) {
            const std::string name = "pc" + std::to_string(run) + std::to_string(mailbox);
            const std::string out = file_text(folder / (name + ".out"));
            const std::string own = senders[run][mailbox - 1];
            const std::string other = senders[run][2 - mailbox];
            EXPECT_THAT(out, HasSubstr("mail from " + own + " announced: * * * " + own +
                                       " has sent you new mail * * *"))
                << name << ":\n"
                << out << file_text(folder / (name + ".err")) << served;
            EXPECT_THAT(out, Not(HasSubstr("mail from " + other))) << name;
            EXPECT_THAT(out, Not(HasSubstr("You cannot receive Alerts"))) << name;
        }
    }
    EXPECT_THAT(served, HasSubstr("the client opened it again")) << ran.out;
}

TEST(RizorTlkwatchOnTheWire, TheServerInsideRizorServesOnItsOwnPort) {
    REQUIRE_PRIVATE_NETWORK();
    const TempDrive drive;
    const std::filesystem::path& folder = drive.root();
    const std::filesystem::path script = folder / "mail.txt";
    std::ofstream(script) << "20s mail BOB\n";
    const test_support::CommandRun run = test_support::run_command(
        std::string("'") + RIZOR_BINARY + "' tlkwatch --net ltoudp --center --speed 4 " +
        "--headless --run 75s --script " + quoted(script) + " 2>" + quoted(folder / "rizor.err"));
    EXPECT_EQ(run.status, 0) << file_text(folder / "rizor.err");
    EXPECT_THAT(run.out, HasSubstr("first poll recorded the mail center's newest ids"));
    EXPECT_THAT(run.out,
                HasSubstr("mail from BOB announced: * * * BOB has sent you new mail * * *"));
}

// With the server in another process, rizor keeps no mailbox store of its own unless it is
// told where that server's store is: a mail it posted would reach nobody.
TEST(RizorTlkwatchOnTheWire, MailIsPostedOnlyIntoTheServersStore) {
    REQUIRE_PRIVATE_NETWORK();
    const TempDrive drive;
    const std::filesystem::path& folder = drive.root();
    const std::filesystem::path script = folder / "mail.txt";
    std::ofstream(script) << "1s mail BOB\n";
    const test_support::CommandRun run = test_support::run_command(
        std::string("'") + RIZOR_BINARY + "' tlkwatch --net ltoudp --speed 4 --headless " +
        "--run 5s --script " + quoted(script) + " 2>" + quoted(folder / "rizor.err"));
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(file_text(folder / "rizor.err"),
                HasSubstr("line 1: mail cannot be posted: the mail center runs outside rizor; "
                          "--center-root names its store"));
}

} // namespace
