// Nodes on one segment: each acquires a number of its own and defends it, DDP datagrams go
// from socket to socket with short and long headers, a datagram whose checksum does not hold
// is dropped and counted, and every node answers an echo.
#include "atalk/node.h"
#include "atalk/segment.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using atalk::DdpChecksum;
using atalk::DdpDatagram;
using atalk::Node;
using atalk::NodeError;
using atalk::NodeSettings;
using atalk::ReceivedDdp;
using test_support::TestClock;

struct Network {
    TestClock clock;
    atalk::Segment segment{clock, 7};
    std::vector<std::unique_ptr<atalk::Link>> links;
    std::vector<std::unique_ptr<Node>> nodes;

    Node& add(NodeSettings settings) {
        links.push_back(segment.attach());
        nodes.push_back(std::make_unique<Node>(clock, *links.back(), settings));
        return *nodes.back();
    }
    // Starts the node and runs until it owns a number.
    Node& add_started(NodeSettings settings) {
        Node& node = add(settings);
        node.start();
        clock.run();
        return node;
    }
};

TEST(NodeAcquisition, NodesTakeDifferentNumbersAndAThirdAskingForATakenOneGetsAnother) {
    Network net;
    Node& first = net.add_started(NodeSettings{.preferred_node = 10, .seed = 1});
    Node& second = net.add_started(NodeSettings{.preferred_node = 20, .seed = 2});
    Node& third = net.add_started(NodeSettings{.preferred_node = 10, .seed = 3});
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());
    ASSERT_TRUE(third.ready());
    EXPECT_EQ(first.node_number(), 10);
    EXPECT_EQ(second.node_number(), 20);
    EXPECT_NE(third.node_number(), 10);
    EXPECT_NE(third.node_number(), 20);
    EXPECT_GE(third.node_number(), 1);
    EXPECT_LE(third.node_number(), 127);
}

TEST(NodeAcquisition, TakesEightEnquiriesAQuarterSecondApart) {
    Network net;
    std::uint64_t ready_at = 0;
    Node& node = net.add(NodeSettings{.preferred_node = 5});
    node.start([&](std::uint8_t) { ready_at = net.clock.now_cycles(); });
    net.clock.run();
    EXPECT_EQ(ready_at, 8 * (atalk::CYCLES_PER_SECOND / 4));
    EXPECT_EQ(net.segment.frames_carried(), 8u);
}

TEST(NodeAcquisition, TwoStartingAtOnceForOneNumberEndApart) {
    Network net;
    Node& a = net.add(NodeSettings{.preferred_node = 33, .seed = 11});
    Node& b = net.add(NodeSettings{.preferred_node = 33, .seed = 12});
    a.start();
    b.start();
    net.clock.run();
    ASSERT_TRUE(a.ready());
    ASSERT_TRUE(b.ready());
    EXPECT_NE(a.node_number(), b.node_number());
}

TEST(NodeAcquisition, ServersTakeNumbersFromTheUpperRange) {
    Network net;
    Node& server = net.add_started(NodeSettings{.server = true, .seed = 5});
    EXPECT_GE(server.node_number(), 128);
    EXPECT_LE(server.node_number(), 254);
}

struct Pair {
    Network net;
    Node& a = net.add_started(NodeSettings{.preferred_node = 1});
    Node& b = net.add_started(NodeSettings{.preferred_node = 2});
    std::vector<ReceivedDdp> heard;
    std::uint8_t socket = 0;
    Pair() {
        auto opened = b.open_socket(0, [this](const ReceivedDdp& d) { heard.push_back(d); });
        socket = *opened;
    }
    DdpDatagram to_b(std::vector<std::uint8_t> data) const {
        DdpDatagram d;
        d.dst = {0, b.node_number(), socket};
        d.src.socket = 0x90;
        d.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
        d.data = std::move(data);
        return d;
    }
};

TEST(NodeDatagrams, GoFromSocketToSocketWithEitherHeader) {
    Pair pair;
    EXPECT_EQ(pair.socket, 128);
    EXPECT_EQ(pair.a.send(pair.to_b({1, 2, 3})), NodeError::none);
    EXPECT_EQ(pair.a.send(pair.to_b({4, 5}), DdpChecksum::compute), NodeError::none);
    pair.net.clock.run();
    ASSERT_EQ(pair.heard.size(), 2u);
    EXPECT_EQ(pair.heard[0].header, atalk::DdpHeader::short_header);
    EXPECT_EQ(pair.heard[0].datagram.data, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(pair.heard[0].datagram.src.node, 1);
    EXPECT_EQ(pair.heard[0].datagram.src.socket, 0x90);
    EXPECT_EQ(pair.heard[1].header, atalk::DdpHeader::long_header);
    EXPECT_TRUE(pair.heard[1].checksum.has_value());
    EXPECT_EQ(pair.heard[1].datagram.data, (std::vector<std::uint8_t>{4, 5}));
}

TEST(NodeDatagrams, ADatagramWithABadChecksumIsDroppedAndCounted) {
    Pair pair;
    DdpDatagram d = pair.to_b({9, 9, 9, 9});
    d.src.node = 1;
    auto frame = atalk::encode_ddp_long(d, DdpChecksum::compute);
    ASSERT_TRUE(frame);
    auto bytes = atalk::encode_llap(*frame);
    ASSERT_TRUE(bytes);
    (*bytes).back() ^= 0x01; // a data byte changed on the way
    auto raw = pair.net.segment.attach();
    raw->send(*bytes);
    pair.net.clock.run();
    EXPECT_TRUE(pair.heard.empty());
    EXPECT_EQ(pair.b.counters().bad_checksum, 1u);
}

TEST(NodeDatagrams, RefusalsSayWhy) {
    Pair pair;
    Network idle;
    Node& unstarted = idle.add(NodeSettings{});
    EXPECT_EQ(unstarted.send(pair.to_b({1})), NodeError::not_ready);
    EXPECT_EQ(pair.a.send(pair.to_b(std::vector<std::uint8_t>(587, 0))),
              NodeError::datagram_refused);
    EXPECT_EQ(pair.b.open_socket(4, {}).error(), NodeError::socket_in_use); // echo's
    EXPECT_EQ(pair.b.open_socket(200, {}).error(), NodeError::not_a_socket);
    for (int i = 0; i < 126; ++i)
        ASSERT_TRUE(pair.b.open_socket(0, {}));
    EXPECT_EQ(pair.b.open_socket(0, {}).error(), NodeError::no_free_socket);
}

TEST(NodeDatagrams, ForAnotherNodeOrAClosedSocketAreCounted) {
    Pair pair;
    DdpDatagram other = pair.to_b({1});
    other.dst.node = 77;
    pair.a.send(other);
    DdpDatagram closed = pair.to_b({2});
    closed.dst.socket = 200;
    pair.a.send(closed);
    pair.net.clock.run();
    EXPECT_TRUE(pair.heard.empty());
    EXPECT_EQ(pair.b.counters().not_for_us, 1u);
    EXPECT_EQ(pair.b.counters().no_socket, 1u);
}

TEST(NodeEcho, EveryNodeAnswersOnSocketFour) {
    Pair pair;
    std::vector<ReceivedDdp> replies;
    const std::uint8_t mine =
        *pair.a.open_socket(0, [&](const ReceivedDdp& d) { replies.push_back(d); });
    DdpDatagram request;
    request.dst = {0, pair.b.node_number(), atalk::DDP_SOCKET_AEP};
    request.src.socket = mine;
    request.ddp_type = atalk::DDP_TYPE_AEP;
    request.data = {1, 'h', 'i'};
    pair.a.send(request);
    pair.net.clock.run();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].datagram.data, (std::vector<std::uint8_t>{2, 'h', 'i'}));
    EXPECT_EQ(replies[0].datagram.src.socket, atalk::DDP_SOCKET_AEP);
    EXPECT_EQ(replies[0].datagram.src.node, pair.b.node_number());
}

} // namespace
