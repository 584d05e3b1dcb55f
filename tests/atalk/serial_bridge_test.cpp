// The serial link's bridge on the in-process segment: what the PC is sent at a connect, frames
// both ways, the bitmap of the ids heard on the network, the lapENQs kept from the PC, and the
// PC's node learnt from its frames. The PC's side of the line is read by the PC's own decoder.
#include "atalk/ddp.h"
#include "atalk/llap.h"
#include "atalk/node.h"
#include "atalk/segment.h"
#include "atalk/serial_bridge.h"
#include "ltdriver/line_codec.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Event = ltdriver::LineReceiver::Event;
namespace serial = atalk::serial;

constexpr std::uint8_t PC_NODE = 0x21;

struct BridgeTest : ::testing::Test {
    test_support::TestClock clock;
    atalk::Segment segment{clock, 7};
    std::unique_ptr<atalk::Link> bridge_port = segment.attach();
    std::unique_ptr<atalk::Link> host_port = segment.attach();
    Bytes line; // what the bridge sent the PC
    atalk::SerialBridge bridge{*bridge_port, [this](std::span<const std::uint8_t> bytes) {
                                   line.insert(line.end(), bytes.begin(), bytes.end());
                               }};
    atalk::Node host{clock, *host_port, atalk::NodeSettings{.preferred_node = 0x42}};
    ltdriver::LineReceiver pc;

    // What the PC made of the line so far: the frames, and the events in order.
    std::vector<Bytes> frames;
    std::vector<Event> events;
    void read_line() {
        for (std::uint8_t byte : line) {
            const Event event = pc.feed(byte);
            if (event == Event::none)
                continue;
            events.push_back(event);
            if (event == Event::frame)
                frames.emplace_back(pc.frame(), pc.frame() + pc.frame_length());
        }
        line.clear();
    }
    void pc_sends(const Bytes& frame) { bridge.from_pc(serial::adapter_frame(frame)); }
    Bytes echo_request_to_host() {
        atalk::DdpDatagram request;
        request.dst = {0, host.node_number(), atalk::DDP_SOCKET_AEP};
        request.src = {0, PC_NODE, 0x80};
        request.ddp_type = atalk::DDP_TYPE_AEP;
        request.data = {1, 'h', 'i'};
        return *atalk::encode_llap(*atalk::encode_ddp_short(request));
    }
};

TEST_F(BridgeTest, AConnectResynchronisesThePcAndSendsTheBitmap) {
    bridge.connected();
    Bytes expected(1024, 0x00);
    expected.insert(expected.end(), {0x03, 0x00, 0x02});
    expected.resize(expected.size() + 32, 0x00);
    EXPECT_EQ(line, expected);
}

TEST_F(BridgeTest, FramesGoBothWaysAndTheAnsweringNodeEntersTheBitmap) {
    host.start();
    clock.run();
    ASSERT_TRUE(host.ready());
    bridge.connected();
    read_line();
    events.clear();
    pc_sends(echo_request_to_host());
    clock.run();
    read_line();
    EXPECT_EQ(bridge.pc_node(), PC_NODE);
    // The reply's sender is now known to be in use: the bitmap first, then the reply.
    ASSERT_EQ(events, (std::vector<Event>{Event::bitmap, Event::frame}));
    EXPECT_TRUE(pc.far_end_owns(0x42));
    EXPECT_FALSE(pc.far_end_owns(PC_NODE));
    const auto reply = atalk::decode_ddp(*atalk::decode_llap(frames.at(0)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->datagram.data, (Bytes{2, 'h', 'i'}));
    EXPECT_EQ(reply->datagram.dst.node, PC_NODE);
    // Heard again: no new bitmap.
    pc_sends(echo_request_to_host());
    clock.run();
    events.clear();
    read_line();
    EXPECT_EQ(events, (std::vector<Event>{Event::frame}));
}

TEST_F(BridgeTest, ALapEnqForAnIdInTheBitmapIsKeptFromThePc) {
    host.start();
    clock.run();
    bridge.connected();
    pc_sends(echo_request_to_host());
    clock.run();
    read_line();
    frames.clear();
    // Another node on the network tries 0x42, then 0x43.
    for (std::uint8_t id : {std::uint8_t{0x42}, std::uint8_t{0x43}})
        host_port->send(Bytes{id, id, atalk::LLAP_TYPE_ENQ});
    clock.run();
    read_line();
    EXPECT_EQ(frames, (std::vector<Bytes>{{0x43, 0x43, atalk::LLAP_TYPE_ENQ}}));
    EXPECT_FALSE(pc.far_end_owns(0x43)) << "a lapENQ's source is only an id being tried";
}

TEST_F(BridgeTest, NothingGoesToThePcWhileTheLineIsDownAndAHalfFrameIsDropped) {
    bridge.connected();
    read_line();
    Bytes half = serial::adapter_frame(echo_request_to_host());
    half.resize(6);
    bridge.from_pc(half);
    bridge.disconnected();
    host_port->send(Bytes{0xFF, 0x42, atalk::LLAP_TYPE_DDP_SHORT, 0x00, 0x05, 2, 2, 2});
    clock.run();
    EXPECT_TRUE(line.empty());
    // The bitmap still follows the network; the next connect sends it.
    bridge.connected();
    read_line();
    EXPECT_TRUE(pc.far_end_owns(0x42));
    pc_sends(Bytes{0xFF, PC_NODE, atalk::LLAP_TYPE_DDP_SHORT, 0x00, 0x05, 2, 2, 2});
    EXPECT_EQ(bridge.frames_from_pc(), 1u);
    EXPECT_EQ(bridge.bad_frames_from_pc(), 0u);
}

TEST_F(BridgeTest, ThePcsNodeIsToldWhenItSendsAsItselfAndNotForItsLapEnqs) {
    std::vector<std::uint8_t> told;
    bridge.set_pc_node_listener([&](std::uint8_t node) { told.push_back(node); });
    bridge.connected();
    pc_sends(Bytes{0x30, 0x30, atalk::LLAP_TYPE_ENQ});
    pc_sends(Bytes{0x31, 0x31, atalk::LLAP_TYPE_ENQ});
    EXPECT_TRUE(told.empty());
    pc_sends(Bytes{0xFF, 0x31, atalk::LLAP_TYPE_DDP_SHORT, 0x00, 0x05, 2, 2, 2});
    pc_sends(Bytes{0x31, 0x31, atalk::LLAP_TYPE_ACK});
    EXPECT_EQ(told, (std::vector<std::uint8_t>{0x31}));
}

} // namespace
