// urezad serve as a person runs it: bad options refused before the network is touched, and,
// inside a private network namespace (scripts/in-private-network; skipped with the reason
// elsewhere), the server on LocalTalk over UDP found by the atalk tool's lookup, a session
// walked by a client of this process on the same segment, and the name gone once a signal
// has ended the server.
#include "atalk/host_clock.h"
#include "atalk/ltoudp_link.h"
#include "center/mailbox_store.h"
#include "tests/support/case_label.h"
#include "tests/support/center_client.h"
#include "tests/support/command_run.h"
#include "tests/support/private_network.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Rows print as their labels.
using test_support::PrintTo;

using test_support::run_command;
using test_support::TempDrive;
using ::testing::HasSubstr;

constexpr std::uint64_t SECOND = atalk::CYCLES_PER_SECOND;

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun tool(const char* binary, const std::string& arguments) {
    const auto run = run_command(std::string("'") + binary + "' " + arguments + " 2>&1");
    return ToolRun{run.status, run.out};
}

// --- Options -------------------------------------------------------------------------------

struct BadOption {
    std::string label;
    std::string arguments; // after "serve"; ROOT stands for the drive's folder
    std::string message_part;
};

class UrezadServeRefuses : public ::testing::TestWithParam<BadOption> {};

TEST_P(UrezadServeRefuses, WithStatusTwoAndAMessage) {
    TempDrive drive;
    std::string arguments = GetParam().arguments;
    if (const auto at = arguments.find("ROOT"); at != std::string::npos)
        arguments.replace(at, 4, "'" + drive.root().string() + "'");
    const ToolRun run = tool(UREZAD_BINARY, "serve " + arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr(GetParam().message_part));
}

INSTANTIATE_TEST_SUITE_P(
    Options, UrezadServeRefuses,
    ::testing::Values(
        BadOption{"NoRoot", "", "--root is required"},
        BadOption{"RootNotAFolder", "--root /nonexistent/drive-f", "is not a folder"},
        BadOption{"CenterIdOfNineDigits", "--root ROOT --center-id 123456789",
                  "--center-id '123456789' is not 1 to 8 hex digits"},
        BadOption{"CenterIdNotHex", "--root ROOT --center-id 12G4", "is not 1 to 8 hex digits"},
        BadOption{"ZoneTooLong", "--root ROOT --zone " + std::string(33, 'Z'), "--zone"},
        // Before, this one served in zone '' (this zone under another spelling).
        BadOption{"ZoneEmpty", "--root ROOT --zone ''",
                  "--zone '': the zone name is empty (leave out --zone for zone *)"},
        BadOption{"NodeZero", "--root ROOT --node 0", "--node '0' is not a number 1..254"},
        BadOption{"NodeBroadcast", "--root ROOT --node 255", "--node '255' is not a number"},
        BadOption{"InterfaceNotAnAddress", "--root ROOT --ltoudp-if eth0", "'eth0'"},
        BadOption{"UnknownOption", "--root ROOT --verbose", "--verbose"}),
    test_support::CaseLabel{});

// --- On the network ------------------------------------------------------------------------

// urezad serve in a process of its own, its output going to a file, while the test goes on.
class Server : public test_support::BackgroundRun {
public:
    Server(const std::filesystem::path& root, const std::filesystem::path& out)
        : BackgroundRun(UREZAD_BINARY,
                        {"serve", "--root", root.string(), "--center-id", "1234", "--node", "200"},
                        out, out.string() + ".err") {}
};

// A client of this process on the segment, the way the tests on the in-process segment
// script one.
class UdpClient {
public:
    UdpClient() : client_(clock_, link_, 0, 0x0101) {
        client_.start();
        run_until([this] { return client_.node().ready(); }, 10 * SECOND);
    }

    test_support::ScriptedClient& client() { return client_; }
    void run_until(const std::function<bool()>& done, std::uint64_t cycles = 5 * SECOND) {
        clock_.run_for(cycles, link_, done);
    }
    // Sends and waits for `count` bodies (or 5 s).
    std::vector<test_support::Body> exchange(const test_support::Body& body, std::size_t count) {
        std::vector<test_support::Body> bodies;
        client_.send(body);
        run_until([&] {
            for (auto& heard : client_.take())
                bodies.push_back(std::move(heard.body));
            return bodies.size() >= count;
        });
        return bodies;
    }

private:
    atalk::HostClock clock_;
    atalk::LtoudpLink link_;
    test_support::ScriptedClient client_;
};

struct SignalCase {
    std::string label;
    int signal;
};

class UrezadServe : public ::testing::TestWithParam<SignalCase> {};

TEST_P(UrezadServe, IsFoundServesASessionAndRemovesItsNameWhenSignalled) {
    REQUIRE_PRIVATE_NETWORK();
    TempDrive drive;
    const std::string root = "--root '" + drive.root().string() + "'";
    ASSERT_EQ(tool(UREZAD_BINARY, "create " + root).status, 0);
    Server server(drive.root(), drive.root() / "serve.out");
    ASSERT_TRUE(server.wait_for("registered")) << server.out();
    EXPECT_THAT(server.out(), HasSubstr("registered 00001234:KelvoMC@* at 0.200:"));
    // Each line begins with its time in UTC.
    EXPECT_THAT(server.out(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
                                        "[0-9]{2}\\.[0-9]{3}Z registered .*"));

    const ToolRun found = tool(ATALK_BINARY, "lookup '=:KelvoMC@*'");
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_THAT(found.output, HasSubstr("\n00001234  KelvoMC  *     0.200:"));

    // A mail posted by the tool reaches a session's query.
    ASSERT_EQ(tool(UREZAD_BINARY, "post " + root + " --sender ALICE --id 42").status, 0);
    UdpClient udp;
    auto& client = udp.client();
    client.look_up(atalk::Entity{"00001234", "KelvoMC", "*"});
    udp.run_until([&] { return client.lookup_result().has_value(); }, 10 * SECOND);
    ASSERT_TRUE(client.lookup_result() && !client.lookup_result()->empty());
    const auto opened = udp.exchange(test_support::open_body(client.session), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(test_support::word_at(opened[0], 10), 0);
    client.center_session = test_support::word_at(opened[0], 2);
    const auto asked =
        udp.exchange(test_support::query_body(client.session, client.center_session, 0, 1), 2);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(test_support::word_at(asked[1], 14), 0);
    EXPECT_EQ(test_support::long_at(asked[1], 30), 42u);
    EXPECT_TRUE(server.wait_for("session_opened")) << server.out();

    EXPECT_EQ(server.end_with(GetParam().signal), 130) << server.out();
    EXPECT_THAT(server.out(), HasSubstr("session_closed"));
    EXPECT_THAT(server.out(), HasSubstr("stopped 00001234:KelvoMC@* removed"));
    const ToolRun gone = tool(ATALK_BINARY, "lookup '=:KelvoMC@*' --timeout 2");
    EXPECT_EQ(gone.status, 1) << gone.output;
}

// A second server for one center id would split the clients between them: it looks the name
// up first and is refused it while the first one holds it.
TEST(UrezadServe, RefusesANameThatAnotherServerHolds) {
    REQUIRE_PRIVATE_NETWORK();
    TempDrive drive;
    const std::string root = "--root '" + drive.root().string() + "'";
    ASSERT_EQ(tool(UREZAD_BINARY, "create " + root).status, 0);
    Server first(drive.root(), drive.root() / "first.out");
    ASSERT_TRUE(first.wait_for("registered")) << first.out();
    // Ended after 20 s should it serve after all (status 124 then).
    const auto ran = run_command(std::string("timeout -s INT 20 '") + UREZAD_BINARY + "' serve " +
                                 root + " --center-id 1234 2>&1");
    const ToolRun second{ran.status, ran.out};
    EXPECT_EQ(second.status, 4) << second.output;
    EXPECT_THAT(second.output, HasSubstr("urezad: 00001234:KelvoMC@* is registered on the "
                                         "network already, at 0.200:"));
    EXPECT_THAT(second.output, ::testing::Not(HasSubstr(" registered 00001234")));
    EXPECT_EQ(first.end_with(SIGINT), 130);
}

// Its capture carries the host's time of each frame (before, seconds since its start, which
// read as 1970).
TEST(UrezadServeCapture, CarriesTheHostsTime) {
    REQUIRE_PRIVATE_NETWORK();
    TempDrive drive;
    ASSERT_EQ(tool(UREZAD_BINARY, "create --root '" + drive.root().string() + "'").status, 0);
    const std::filesystem::path pcap = drive.root() / "serve.pcap";
    test_support::BackgroundRun server(
        UREZAD_BINARY, {"serve", "--root", drive.root().string(), "--pcap", pcap.string()},
        drive.root() / "serve.out", drive.root() / "serve.err");
    ASSERT_TRUE(server.wait_for("registered")) << server.out() << server.err();
    EXPECT_EQ(server.end_with(SIGINT), 130);
    const std::string bytes = test_support::file_text(pcap);
    ASSERT_GE(bytes.size(), 24u + 16u) << "no frame in the capture";
    const auto first_second = static_cast<std::int64_t>(
        static_cast<std::uint8_t>(bytes[24]) | static_cast<std::uint8_t>(bytes[25]) << 8 |
        static_cast<std::uint8_t>(bytes[26]) << 16 |
        static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[27])) << 24);
    EXPECT_LE(std::abs(first_second - static_cast<std::int64_t>(std::time(nullptr))), 60);
}

INSTANTIATE_TEST_SUITE_P(Signals, UrezadServe,
                         ::testing::Values(SignalCase{"CtrlC", SIGINT},
                                           SignalCase{"Terminate", SIGTERM}),
                         test_support::CaseLabel{});

} // namespace
