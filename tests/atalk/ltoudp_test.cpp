// LocalTalk over UDP, inside a private network namespace that the test runner makes
// (scripts/in-private-network): links of one process hear each other but not themselves, and
// nodes in two processes acquire different numbers and exchange an echo.
#include "atalk/ltoudp_link.h"
#include "atalk/node.h"
#include "tests/support/private_network.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

using atalk::Frame;
using atalk::LtoudpLink;
using test_support::TestClock;

TEST(Ltoudp, LinksHearEachOtherButNotThemselves) {
    REQUIRE_PRIVATE_NETWORK();
    LtoudpLink a, b;
    EXPECT_NE(a.sender_id(), b.sender_id());
    std::vector<Frame> heard_a, heard_b;
    a.set_receiver([&](const Frame& f) { heard_a.push_back(f); });
    b.set_receiver([&](const Frame& f) { heard_b.push_back(f); });
    const Frame frame = {0xFF, 0x05, 0x81};
    a.send(frame);
    b.receive_waiting(1000);
    a.receive_waiting(200);
    ASSERT_EQ(heard_b.size(), 1u);
    EXPECT_EQ(heard_b[0], frame);
    EXPECT_TRUE(heard_a.empty());
    EXPECT_EQ(a.own_dropped(), 1u);
}

// Runs the node's clock in steps and hands it what the link brought meanwhile.
void pump(TestClock& clock, LtoudpLink& link, double seconds) {
    const std::uint64_t step = atalk::CYCLES_PER_SECOND / 20;
    const std::uint64_t end =
        clock.now_cycles() + static_cast<std::uint64_t>(seconds * atalk::CYCLES_PER_SECOND);
    while (clock.now_cycles() < end) {
        link.receive_waiting(10);
        clock.run(clock.now_cycles() + step);
    }
}

TEST(Ltoudp, NodesInTwoProcessesTakeDifferentNumbersAndEcho) {
    REQUIRE_PRIVATE_NETWORK();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: a node that wants number 9 and answers echoes for a while.
        TestClock clock;
        LtoudpLink link;
        atalk::Node node(clock, link, atalk::NodeSettings{.preferred_node = 9, .seed = 1});
        node.start();
        pump(clock, link, 8.0);
        std::_Exit(node.ready() && node.node_number() == 9 ? 0 : 1);
    }
    TestClock clock;
    LtoudpLink link;
    // Started once the other has taken 9; it asks for 9 as well, and must get another.
    pump(clock, link, 2.5);
    atalk::Node node(clock, link, atalk::NodeSettings{.preferred_node = 9, .seed = 2});
    node.start();
    pump(clock, link, 2.5);
    ASSERT_TRUE(node.ready());
    EXPECT_NE(node.node_number(), 9);
    std::vector<atalk::ReceivedDdp> replies;
    const std::uint8_t socket =
        *node.open_socket(0, [&](const atalk::ReceivedDdp& d) { replies.push_back(d); });
    atalk::DdpDatagram echo;
    echo.dst = {0, 9, atalk::DDP_SOCKET_AEP};
    echo.src.socket = socket;
    echo.ddp_type = atalk::DDP_TYPE_AEP;
    echo.data = {1, 'p', 'i', 'n', 'g'};
    EXPECT_EQ(node.send(echo), atalk::NodeError::none);
    pump(clock, link, 1.0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other node did not keep 9";
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].datagram.data, (std::vector<std::uint8_t>{2, 'p', 'i', 'n', 'g'}));
    EXPECT_EQ(replies[0].datagram.src.node, 9);
}

} // namespace
