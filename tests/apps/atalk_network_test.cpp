// The atalk tool between processes on one LocalTalk-over-UDP segment, inside a private network
// namespace that the test runner makes (scripts/in-private-network): names registered by two
// `register` processes are found by `lookup` and answered by `echo` from others, a datagram
// reaches a registered socket, and Ctrl-C ends a registration. Skipped, with the reason, where
// no namespace can be made: multicast to the group never leaves one.
#include "atalk/host_clock.h"
#include "atalk/ltoudp_link.h"
#include "atalk/node.h"
#include "tests/support/command_run.h"
#include "tests/support/private_network.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Removed with everything in it when the test program ends (the children never run it: they
// exec the tool or leave with _Exit).
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "atalk-net-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::filesystem::path scratch_folder() {
    static const ScratchFolder folder;
    return folder.path;
}

// atalk in a process of its own, its output going to files, while the test goes on.
class Background : public test_support::BackgroundRun {
public:
    Background(const std::string& name, const std::vector<std::string>& arguments)
        : BackgroundRun(ATALK_BINARY, arguments, scratch_folder() / (name + ".out"),
                        scratch_folder() / (name + ".err")) {}
    // Sends Ctrl-C and waits for the end: the exit status, or -1.
    int interrupt() { return end_with(SIGINT); }
};

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun atalk(const std::string& arguments) {
    const std::filesystem::path err = scratch_folder() / "atalk.err";
    const test_support::CommandRun run = test_support::run_command(
        std::string("'") + ATALK_BINARY + "' " + arguments + " 2>'" + err.string() + "'");
    return ToolRun{run.status, run.out, test_support::file_text(err)};
}

// "net.node:socket" from the tool's "registered NAME at net.node:socket".
std::string registered_address(const std::string& out) {
    std::smatch found;
    const std::regex line("registered .+ at ([0-9]+\\.[0-9]+:[0-9]+)\n");
    return std::regex_search(out, found, line) ? found[1].str() : std::string();
}

// Two names, each registered by a process of its own, for the whole suite.
class AtalkNetwork : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test_support::inside_private_network())
            return;
        mailer_ = new Background("mailer", {"register", "Alpha Center:Mailer", "--for", "60"});
        printer_ = new Background("printer", {"register", "beta:LaserWriter@*", "--for", "60"});
        started_ = mailer_->wait_for("registered") && printer_->wait_for("registered");
    }
    static void TearDownTestSuite() {
        delete mailer_;
        delete printer_;
        mailer_ = printer_ = nullptr;
    }
    void SetUp() override {
        REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(started_) << "register did not start: " << mailer_->err() << printer_->err();
    }

    static std::string mailer_address() { return registered_address(mailer_->out()); }
    static std::string printer_address() { return registered_address(printer_->out()); }

    static inline Background* mailer_ = nullptr;
    static inline Background* printer_ = nullptr;
    static inline bool started_ = false;
};

TEST_F(AtalkNetwork, RegisterPrintsTheNameAndItsAddress) {
    EXPECT_THAT(mailer_->out(), HasSubstr("registered Alpha Center:Mailer@* at 0."));
    EXPECT_THAT(mailer_address(), ::testing::EndsWith(":128")) << "the first dynamic socket";
    EXPECT_NE(mailer_address(), printer_address());
}

TEST_F(AtalkNetwork, LookupFindsANameWhateverItsCase) {
    const ToolRun run = atalk("lookup 'alpha center:MAILER' --timeout 1 --retries 2");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "NAME          TYPE    ZONE  ADDRESS\n"
                       "Alpha Center  Mailer  *     " +
                           mailer_address() + "\n");
}

// Aligned columns under a heading, each as wide as its widest entry.
TEST_F(AtalkNetwork, WildcardLookupListsBothOnceEach) {
    const ToolRun run = atalk("lookup --timeout 1.5");
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, ::testing::StartsWith("NAME          TYPE         ZONE  ADDRESS\n"));
    EXPECT_THAT(run.out,
                HasSubstr("\nAlpha Center  Mailer       *     " + mailer_address() + "\n"));
    EXPECT_THAT(run.out,
                HasSubstr("\nbeta          LaserWriter  *     " + printer_address() + "\n"));
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
}

TEST_F(AtalkNetwork, TypeWildcardFindsOnlyThatObject) {
    const ToolRun run = atalk("lookup 'beta:=' --timeout 1 --retries 1");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "NAME  TYPE         ZONE  ADDRESS\n"
                       "beta  LaserWriter  *     " +
                           printer_address() + "\n");
}

TEST_F(AtalkNetwork, LookupGivesJsonWhenAsked) {
    const ToolRun run = atalk("lookup 'beta:=' --timeout 1 --retries 1 --json");
    EXPECT_EQ(run.status, 0);
    unsigned network = 0, node = 0, socket = 0;
    ASSERT_EQ(std::sscanf(printer_address().c_str(), "%u.%u:%u", &network, &node, &socket), 3);
    EXPECT_EQ(run.out, "[{\"address\":\"" + printer_address() + "\",\"name\":\"beta\",\"net\":" +
                           std::to_string(network) + ",\"node\":" + std::to_string(node) +
                           ",\"socket\":" + std::to_string(socket) +
                           ",\"type\":\"LaserWriter\",\"zone\":\"*\"}]\n");
}

// Before, nothing at all was printed: standard error now says what was asked and for how long.
TEST_F(AtalkNetwork, LookupOfAnUnknownNameFindsNothing) {
    const ToolRun run = atalk("lookup 'gamma:Mailer' --timeout 1");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("atalk: nothing answered the lookup of gamma:Mailer@* (3 "
                                   "requests within 1 s)"));
    const ToolRun json = atalk("lookup 'gamma:Mailer' --timeout 1 --json");
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "[]\n");
}

TEST_F(AtalkNetwork, EchoIsAnsweredByARegisteringNode) {
    const std::string node = mailer_address().substr(0, mailer_address().find(':'));
    const ToolRun run = atalk("echo " + node + " --count 2 --timeout 1");
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr("reply from " + node + ":4: seq 1 time "));
    EXPECT_THAT(run.out, HasSubstr("reply from " + node + ":4: seq 2 time "));
    EXPECT_THAT(run.out, HasSubstr("--- " + node +
                                   " echo statistics ---\n2 requests, 2 replies, "
                                   "0% loss\nround-trip min/avg/max = "));
}

// The README's lines, as printed: the node found by its name, then echoed.
TEST_F(AtalkNetwork, TheReadmeEchoExampleWorksAsPrinted) {
    std::ifstream readme(README_FILE);
    std::string line;
    std::string example;
    while (std::getline(readme, line)) {
        if (line.starts_with("node=$($atalk lookup") || line.starts_with("$atalk echo $node"))
            example += line.substr(0, line.find("  #")) + "\n";
    }
    ASSERT_EQ(std::count(example.begin(), example.end(), '\n'), 2) << example;
    const test_support::CommandRun run =
        test_support::run_command(std::string("atalk='") + ATALK_BINARY + "'\n" + example);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string node = mailer_address().substr(0, mailer_address().find(':'));
    EXPECT_THAT(run.out, HasSubstr("reply from " + node + ":4: seq 4 time "));
    EXPECT_THAT(run.out, HasSubstr("4 requests, 4 replies, 0% loss"));
}

TEST_F(AtalkNetwork, EchoToANodeNobodyHasGetsNoReply) {
    // Node numbers of the registering processes are 1..127; 200 is nobody's.
    const ToolRun run = atalk("echo 0.200 --count 1 --timeout 0.5");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("no reply from 0.200:4: seq 1\n"));
    EXPECT_THAT(run.out, HasSubstr("1 requests, 0 replies, 100% loss"));
    EXPECT_THAT(run.out, Not(HasSubstr("round-trip")));
    EXPECT_THAT(run.err, HasSubstr("atalk lookup lists the named nodes"));
}

TEST_F(AtalkNetwork, ADatagramToTheRegisteredSocketIsPrinted) {
    // A node of the test's own sends to the socket the printer's name is on.
    unsigned network = 0, node = 0, socket = 0;
    ASSERT_EQ(std::sscanf(printer_address().c_str(), "%u.%u:%u", &network, &node, &socket), 3);
    atalk::HostClock clock;
    atalk::LtoudpLink link;
    atalk::Node sender(clock, link, atalk::NodeSettings{.preferred_node = 100, .seed = 7});
    sender.start();
    clock.run_for(5 * atalk::CYCLES_PER_SECOND, link, [&] { return sender.ready(); });
    ASSERT_TRUE(sender.ready());
    atalk::DdpDatagram datagram;
    datagram.dst = {static_cast<std::uint16_t>(network), static_cast<std::uint8_t>(node),
                    static_cast<std::uint8_t>(socket)};
    datagram.src.socket = 77;
    datagram.ddp_type = atalk::DDP_TYPE_ATP;
    datagram.data = {0x00, 0xAB, 0x10};
    ASSERT_EQ(sender.send(datagram), atalk::NodeError::none);
    EXPECT_TRUE(printer_->wait_for("datagram from 0." + std::to_string(sender.node_number()) +
                                   ":77 type 3: 00ab10\n"))
        << printer_->out();
}

// NBP's confirm rule: the name is looked up first, and one that answers is not taken again.
TEST_F(AtalkNetwork, RegisterRefusesANameAnotherNodeHolds) {
    const ToolRun run = atalk("register 'Alpha Center:Mailer' --for 3");
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("atalk: Alpha Center:Mailer@* is registered on the network "
                                   "already, at " +
                                   mailer_address()));
}

TEST(AtalkRegister, CtrlCRemovesTheNameAndEndsWith130) {
    REQUIRE_PRIVATE_NETWORK();
    Background named("interrupted", {"register", "delta:Mailer"});
    ASSERT_TRUE(named.wait_for("registered delta:Mailer@* at ")) << named.err();
    EXPECT_EQ(atalk("lookup delta:Mailer --timeout 1 --retries 1").status, 0);
    EXPECT_EQ(named.interrupt(), 130);
    EXPECT_EQ(atalk("lookup delta:Mailer --timeout 1 --retries 1").status, 1);
}

struct CapturedFrame {
    std::int64_t seconds = 0; // since 1970
    std::uint32_t kept = 0;   // bytes in the file
    std::uint32_t length = 0; // of the frame
    std::vector<std::uint8_t> bytes;
};

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                      static_cast<std::uint8_t>(bytes[at + 3]) << 24);
}

// The records of a pcap file (little-endian, as this host writes it).
std::vector<CapturedFrame> pcap_frames(const std::filesystem::path& file) {
    const std::string bytes = test_support::file_text(file);
    std::vector<CapturedFrame> frames;
    for (std::size_t at = 24; at + 16 <= bytes.size();) {
        CapturedFrame frame{le32(bytes, at), le32(bytes, at + 8), le32(bytes, at + 12), {}};
        frame.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 16),
                           bytes.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(bytes.size(), at + 16 + frame.kept)));
        frames.push_back(frame);
        at += 16 + frame.kept;
    }
    return frames;
}

constexpr std::uint8_t LAP_ENQ = 0x81;

// The capture only listens: every frame in it is the other node's (its lapENQs name the number
// it asks for, its lookup comes from that number), each with the host's time, not 1970's.
TEST(AtalkCapture, RecordsTheFramesOfTheSegment) {
    REQUIRE_PRIVATE_NETWORK();
    const std::filesystem::path file = scratch_folder() / "segment.pcap";
    Background capture("capture", {"capture", "--pcap", file.string(), "--for", "4"});
    ASSERT_EQ(atalk("lookup nobody:here --timeout 1 --retries 1").status, 1);
    ASSERT_TRUE(capture.wait_for("captured ")) << capture.err();
    const std::vector<CapturedFrame> frames = pcap_frames(file);
    ASSERT_GE(frames.size(), 2u) << "at least a lapENQ and the lookup";
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::uint8_t node = frames.back().bytes.at(1); // the lookup's source
    for (const CapturedFrame& frame : frames) {
        EXPECT_LE(std::abs(frame.seconds - now), 60) << "a frame at " << frame.seconds;
        ASSERT_GE(frame.bytes.size(), 3u);
        EXPECT_EQ(frame.bytes[2] == LAP_ENQ ? frame.bytes[0] : frame.bytes[1], node)
            << "a frame of another node than the lookup's";
    }
    EXPECT_THAT(capture.out(), HasSubstr("captured " + std::to_string(frames.size()) + " frames"));
}

// Only the lookup's NBP datagram (DDP type 2), and of it only the first 8 bytes.
TEST(AtalkCapture, KeepsOnlyWhatTheFilterAsksForAndTheSnapLength) {
    REQUIRE_PRIVATE_NETWORK();
    const std::filesystem::path file = scratch_folder() / "nbp.pcap";
    Background capture("filtered", {"capture", "--pcap", file.string(), "--for", "4", "--ddp-type",
                                    "2", "--snaplen", "8"});
    ASSERT_EQ(atalk("lookup nobody:there --timeout 1 --retries 1").status, 1);
    ASSERT_TRUE(capture.wait_for("captured ")) << capture.err();
    const std::vector<CapturedFrame> frames = pcap_frames(file);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kept, 8u);
    EXPECT_GT(frames[0].length, 8u);
    EXPECT_NE(frames[0].bytes[2], LAP_ENQ);
}

} // namespace
