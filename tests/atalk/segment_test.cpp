// The in-process LocalTalk segment: every other node hears a frame once the wire has carried
// it, one frame at a time; each injected fault does what it says, and the same seed gives the
// same run.
#include "atalk/segment.h"
#include "atalk_card/link_trace.h"
#include "atalk_card/machine_clock.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using atalk::FaultKind;
using atalk::FaultSetting;
using atalk::Frame;
using atalk::Segment;
using test_support::TestClock;

struct Heard {
    Frame frame;
    std::uint64_t at = 0;
};

// Three nodes on one segment, each keeping what it hears.
struct ThreeNodes {
    explicit ThreeNodes(std::uint64_t seed = 1) : segment(clock, seed) {
        for (int i = 0; i < 3; ++i) {
            links.push_back(segment.attach());
            links.back()->set_receiver([this, i](const Frame& frame) {
                heard[static_cast<std::size_t>(i)].push_back(Heard{frame, clock.now_cycles()});
            });
        }
    }
    TestClock clock;
    Segment segment;
    std::vector<std::unique_ptr<atalk::Link>> links;
    std::vector<Heard> heard[3];
};

Frame frame_of(std::uint8_t marker, std::size_t bytes = 10) {
    Frame frame(bytes, marker);
    frame[0] = 0xFF; // broadcast
    return frame;
}

TEST(Segment, EveryOtherNodeHearsAFrameWhenTheWireHasCarriedIt) {
    ThreeNodes net;
    net.links[0]->send(frame_of(1));
    net.clock.run();
    EXPECT_TRUE(net.heard[0].empty()) << "the sender never hears itself";
    ASSERT_EQ(net.heard[1].size(), 1u);
    ASSERT_EQ(net.heard[2].size(), 1u);
    EXPECT_EQ(net.heard[1][0].frame, frame_of(1));
    // 10 bytes and 5 of framing at 230.4 kbit/s: 120 bits, about 521 us.
    EXPECT_EQ(net.heard[1][0].at, Segment::wire_cycles(10));
    EXPECT_EQ(Segment::wire_cycles(10), (120u * 1193182 + 230399) / 230400);
}

TEST(Segment, CarriesOneFrameAtATime) {
    ThreeNodes net;
    net.links[0]->send(frame_of(1, 600));
    net.links[1]->send(frame_of(2, 20));
    net.clock.run();
    ASSERT_EQ(net.heard[2].size(), 2u);
    EXPECT_EQ(net.heard[2][0].frame[1], 1);
    EXPECT_EQ(net.heard[2][1].frame[1], 2);
    EXPECT_EQ(net.heard[2][1].at, Segment::wire_cycles(600) + Segment::wire_cycles(20));
}

struct FaultCase {
    const char* label;
    FaultKind kind;
    // What node 2 hears of frames 1, 2, 3 sent one after the other, when the first one
    // meets the fault.
    std::vector<std::uint8_t> heard;
};

class SegmentFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SegmentFaults, DoWhatTheySayToTheNextFrame) {
    const FaultCase& c = GetParam();
    ThreeNodes net;
    std::vector<FaultKind> reported;
    net.segment.set_observer(
        {nullptr, [&](FaultKind kind, const Frame&) { reported.push_back(kind); }});
    net.segment.set_fault(c.kind, FaultSetting{0.0, 1});
    for (std::uint8_t marker = 1; marker <= 3; ++marker) {
        net.links[0]->send(frame_of(marker));
        net.clock.run(net.clock.now_cycles() + Segment::wire_cycles(10) / 2);
    }
    net.clock.run();
    std::vector<std::uint8_t> markers;
    for (const Heard& heard : net.heard[2])
        markers.push_back(heard.frame.back());
    EXPECT_EQ(markers, c.heard);
    EXPECT_EQ(reported, std::vector<FaultKind>{c.kind});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SegmentFaults,
    ::testing::Values(FaultCase{"Loss", FaultKind::loss, {2, 3}},
                      FaultCase{"Duplication", FaultKind::duplication, {1, 1, 2, 3}},
                      // A tenth of a second late: after the others.
                      FaultCase{"Delay", FaultKind::delay, {2, 3, 1}},
                      FaultCase{"Reordering", FaultKind::reordering, {2, 1, 3}}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(SegmentFault, CorruptionFlipsOneBitOfTheFrame) {
    ThreeNodes net;
    net.segment.set_fault(FaultKind::corruption, FaultSetting{0.0, 1});
    net.links[0]->send(frame_of(0x55, 40));
    net.clock.run();
    ASSERT_EQ(net.heard[1].size(), 1u);
    const Frame sent = frame_of(0x55, 40);
    int bits = 0;
    for (std::size_t i = 0; i < sent.size(); ++i)
        bits += __builtin_popcount(static_cast<unsigned>(sent[i] ^ net.heard[1][0].frame[i]));
    EXPECT_EQ(bits, 1);
    // Every receiver hears the same damaged frame.
    EXPECT_EQ(net.heard[1][0].frame, net.heard[2][0].frame);
}

TEST(SegmentFault, AReorderedFrameWithNoneAfterItStillArrivesLate) {
    ThreeNodes net;
    net.segment.set_fault(FaultKind::reordering, FaultSetting{0.0, 1});
    net.links[0]->send(frame_of(7));
    net.clock.run();
    ASSERT_EQ(net.heard[1].size(), 1u);
    EXPECT_EQ(net.heard[1][0].at, Segment::wire_cycles(10) + Segment::DELAY_CYCLES);
}

TEST(SegmentFault, APartitionSplitsTheNodesUntilHealed) {
    ThreeNodes net;
    net.segment.partition({2});
    net.links[0]->send(frame_of(1));
    net.links[2]->send(frame_of(2));
    net.clock.run();
    EXPECT_EQ(net.heard[1].size(), 1u);
    EXPECT_EQ(net.heard[2].size(), 0u);
    EXPECT_EQ(net.heard[0].size(), 0u);
    net.segment.heal();
    net.links[2]->send(frame_of(3));
    net.clock.run();
    EXPECT_EQ(net.heard[0].size(), 1u);
    EXPECT_EQ(net.heard[1].size(), 2u);
}

// The frames that node 1 hears of 200 sent under every fault at once, as markers.
std::vector<std::uint8_t> run_with_seed(std::uint64_t seed) {
    ThreeNodes net(seed);
    for (FaultKind kind : {FaultKind::loss, FaultKind::duplication, FaultKind::delay,
                           FaultKind::reordering, FaultKind::corruption})
        net.segment.set_fault(kind, FaultSetting{0.2, 0});
    for (int i = 0; i < 200; ++i) {
        net.links[0]->send(frame_of(static_cast<std::uint8_t>(i), 4));
        net.clock.run(net.clock.now_cycles() + Segment::wire_cycles(4));
    }
    net.clock.run();
    std::vector<std::uint8_t> out;
    for (const Heard& heard : net.heard[1])
        out.insert(out.end(), heard.frame.begin(), heard.frame.end());
    return out;
}

TEST(SegmentFault, TheSameSeedGivesTheSameRunAndAnotherSeedAnother) {
    const auto first = run_with_seed(42);
    EXPECT_EQ(first, run_with_seed(42));
    EXPECT_NE(first, run_with_seed(43));
    // With a fifth of the frames lost, some but not all arrive.
    EXPECT_LT(first.size(), 200u * 4);
    EXPECT_GT(first.size(), 100u * 4);
}

} // namespace

namespace {

// Inside the virtual PC the segment runs on the machine's event queue: a frame arrives in
// virtual time, while the PC runs.
TEST(Segment, RunsOnTheVirtualPcsClock) {
    machine::Machine pc;
    atalk_card::MachineClock clock(pc);
    Segment segment(clock, 1);
    auto sender = segment.attach();
    auto receiver = segment.attach();
    std::uint64_t heard_at = 0;
    receiver->set_receiver([&](const Frame&) { heard_at = pc.now(); });
    pc.run_for(1000);
    sender->send(frame_of(1));
    EXPECT_EQ(heard_at, 0u);
    pc.run_for(Segment::wire_cycles(10) + 1);
    EXPECT_EQ(heard_at, 1000 + Segment::wire_cycles(10));
}

} // namespace

namespace {

// In the PC the segment's frames and faults go to the trace as they happen.
TEST(Segment, FramesAndFaultsReachTheTrace) {
    machine::Machine pc;
    atalk_card::MachineClock clock(pc);
    Segment segment(clock, 1);
    atalk_card::trace_segment(segment, pc.trace(), nullptr);
    auto sender = segment.attach();
    auto receiver = segment.attach();
    segment.set_fault(FaultKind::loss, FaultSetting{0.0, 1});
    sender->send(Frame{0x10, 0x10, 0x81});
    sender->send(Frame{0x10, 0x10, 0x81});
    pc.run_for(atalk::CYCLES_PER_SECOND / 100);
    const auto packets = pc.trace().events("packet");
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0]["link"], "segment");
    EXPECT_EQ(packets[0]["llap"]["type"], 0x81);
    const auto faults = pc.trace().events("net_fault");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0]["fault"], "loss");
}

} // namespace
