// The driver's LocalTalk link in the virtual PC: its UART handler on IRQ4 and its timer hook,
// run as program code, on COM1 of each UART personality, with the serial link's far end in
// this process bridging to the in-process segment, where a host node and the test's own port
// stand for the network. Node acquisition, frames both ways, what the line may bring (a bad
// FCS, an oversized frame, an overrun, random bytes), and the machine's detectors silent.
#include "atalk/llap.h"
#include "atalk/node.h"
#include "atalk/segment.h"
#include "atalk/serial_framing.h"
#include "atalk_card/machine_clock.h"
#include "atalk_card/serial_in_pc.h"
#include "ltdriver/link.h"
#include "machine/uart.h"
#include "machine/vectors.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"
#include "tests/support/program_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using machine::Machine;
using machine::UartModel;
using test_support::data_of;
using Bytes = std::vector<std::uint8_t>;
namespace serial = atalk::serial;

constexpr std::uint8_t IRQ4_VECTOR = 0x0C;
constexpr std::uint64_t SECOND = machine::PIT_INPUT_HZ;

// The program's data: the link, the timer it chains to, and a frame to send.
struct Rig {
    pc::FarAddress previous_timer;
    std::uint8_t first_id;
    std::uint16_t busy_cycles; // spent with interrupts disabled by `stall`
    std::uint16_t frame_length;
    std::uint8_t frame[ltdriver::LINK_MAX_FRAME];
    bool queued;
    ltdriver::UartKind probed;
    ltdriver::LinkState link;
};

pc::Return serial_interrupt(pc::Platform& p) {
    ltdriver::link_interrupt(p, data_of<Rig>(p).link);
    return pc::Return::normal;
}

pc::Return timer_hook(pc::Platform& p) {
    Rig& rig = data_of<Rig>(p);
    p.call_as_interrupt(rig.previous_timer);
    ltdriver::link_tick(p, rig.link);
    return pc::Return::normal;
}

pc::Return open_link(pc::Platform& p) {
    Rig& rig = data_of<Rig>(p);
    ltdriver::SerialPort port = ltdriver::com_port(1);
    port.kind = ltdriver::probe_uart(p, port.base);
    rig.probed = port.kind;
    p.disable_interrupts();
    ltdriver::open_port(p, port);
    ltdriver::link_start(rig.link, port, 0x1234, rig.first_id);
    p.enable_interrupts();
    return pc::Return::far_return;
}

pc::Return send_frame(pc::Platform& p) {
    Rig& rig = data_of<Rig>(p);
    rig.queued = ltdriver::link_send(p, rig.link, rig.frame, rig.frame_length);
    return pc::Return::far_return;
}

pc::Return stall(pc::Platform& p) {
    Rig& rig = data_of<Rig>(p);
    p.disable_interrupts();
    test_support::stay_busy(p, rig.busy_cycles);
    p.enable_interrupts();
    return pc::Return::far_return;
}

Bytes data_frame(std::uint8_t destination, std::uint8_t source, std::uint16_t data_bytes,
                 std::uint8_t fill) {
    // A short DDP header's length counts its own 5 bytes and the data after them.
    const auto ddp_length = static_cast<std::uint16_t>(data_bytes);
    Bytes frame = {destination, source, 0x01, static_cast<std::uint8_t>(ddp_length >> 8),
                   static_cast<std::uint8_t>(ddp_length & 0xFF)};
    frame.resize(3 + static_cast<std::size_t>(data_bytes), fill);
    return frame;
}

struct LinkTest : ::testing::TestWithParam<UartModel> {
    test_support::Checked<machine::VirtualPc> vpc;
    Machine& pc = vpc.machine();
    machine::Uart uart{pc, machine::COM1, GetParam()};
    atalk_card::MachineClock clock{pc};
    atalk::Segment segment{clock, 11};
    std::unique_ptr<atalk::Link> serial_port = segment.attach();
    std::unique_ptr<atalk::Link> host_port = segment.attach();
    std::unique_ptr<atalk::Link> test_port = segment.attach();
    std::unique_ptr<atalk_card::SerialLinkInPc> far_end;
    std::unique_ptr<atalk::Node> host;
    Rig& rig = data_of<Rig>(pc);
    // Every frame the test's port hears.
    std::vector<Bytes> heard;

    void SetUp() override {
        rig = Rig{};
        test_port->set_receiver([this](const atalk::Frame& f) { heard.push_back(f); });
        pc.set_hard_limit(600 * SECOND);
    }
    void start_host(std::uint8_t node) {
        host = std::make_unique<atalk::Node>(clock, *host_port,
                                             atalk::NodeSettings{.preferred_node = node});
        host->start();
        pc.run_for(3 * SECOND);
        ASSERT_TRUE(host->ready());
    }
    void connect_far_end() {
        far_end = std::make_unique<atalk_card::SerialLinkInPc>(uart, *serial_port);
    }
    void boot_link(std::uint8_t first_id = 0) {
        rig.first_id = first_id;
        test_support::hook_vector(pc, IRQ4_VECTOR, 0x0100, serial_interrupt);
        rig.previous_timer =
            test_support::hook_vector(pc, machine::vectors::TIMER, 0x0200, timer_hook);
        test_support::call_routine(pc, 0x0300, open_link);
    }
    bool acquire(std::uint64_t within = 8 * SECOND) {
        const std::uint64_t end = pc.now() + within;
        while (!ltdriver::link_ready(rig.link) && pc.now() < end)
            pc.run_for(SECOND / 10);
        return ltdriver::link_ready(rig.link);
    }
    void send(const Bytes& frame) {
        std::copy(frame.begin(), frame.end(), rig.frame);
        rig.frame_length = static_cast<std::uint16_t>(frame.size());
        test_support::call_routine(pc, 0x0400, send_frame);
    }
    std::vector<Bytes> received() {
        std::vector<Bytes> frames;
        while (const ltdriver::FrameSlot* slot = ltdriver::link_peek(rig.link)) {
            frames.emplace_back(slot->bytes, slot->bytes + slot->length);
            ltdriver::link_release(pc, rig.link);
        }
        return frames;
    }
    std::size_t enqs_heard_for(std::uint8_t node) const {
        return static_cast<std::size_t>(
            std::count(heard.begin(), heard.end(), Bytes{node, node, atalk::LLAP_TYPE_ENQ}));
    }
};

TEST_P(LinkTest, FindsTheUartAndItsFifo) {
    connect_far_end();
    boot_link();
    EXPECT_EQ(rig.probed, GetParam() == UartModel::ns16550a ? ltdriver::UartKind::fifo
                                                            : ltdriver::UartKind::plain);
}

TEST_P(LinkTest, AcquiresAFreeIdWithEightLapEnqsAfterTheFirstBitmap) {
    connect_far_end();
    boot_link(0x30);
    ASSERT_TRUE(acquire());
    EXPECT_EQ(rig.link.node, 0x30);
    EXPECT_EQ(enqs_heard_for(0x30), ltdriver::ENQ_TRANSMISSIONS);
    EXPECT_EQ(rig.link.counts.acquisitions, 1);
}

TEST_P(LinkTest, WithoutABitmapAcquiresAfterAFewSeconds) {
    boot_link(0x30); // no far end yet: no bitmap comes
    pc.run_for(2 * SECOND);
    EXPECT_EQ(rig.link.node_state, ltdriver::NodeState::waiting_for_bitmap);
    connect_far_end();
    far_end->disconnect(); // the line is there, but nothing comes over it
    pc.run_for(2 * SECOND);
    EXPECT_EQ(rig.link.node_state, ltdriver::NodeState::trying);
}

TEST_P(LinkTest, AnIdAnsweredByANodeOnTheNetworkIsGivenUpForAnother) {
    start_host(0x30);
    connect_far_end();
    boot_link(0x30);
    ASSERT_TRUE(acquire());
    EXPECT_NE(rig.link.node, 0x30);
    EXPECT_GE(enqs_heard_for(0x30), 1u);
}

TEST_P(LinkTest, AnIdInTheBitmapIsNeverTried) {
    connect_far_end();
    start_host(0x30);
    // The host node has spoken as itself: the bridge's bitmap names it.
    host_port->send(data_frame(0xFF, 0x30, 5, 0x00));
    pc.run_for(SECOND / 10);
    heard.clear();
    boot_link(0x30);
    far_end->reconnect(); // the far end's connect: the no-ops and the bitmap
    ASSERT_TRUE(acquire());
    EXPECT_NE(rig.link.node, 0x30);
    EXPECT_EQ(enqs_heard_for(0x30), 0u);
}

TEST_P(LinkTest, ALaterBitmapNamingItsIdMakesItAcquireAnother) {
    connect_far_end();
    boot_link(0x30);
    ASSERT_TRUE(acquire());
    serial::NodeBitmap bitmap;
    bitmap.set(0x30);
    uart.send_to_pc(serial::bitmap_command(bitmap));
    pc.run_for(SECOND / 10);
    EXPECT_FALSE(ltdriver::link_ready(rig.link));
    ASSERT_TRUE(acquire());
    EXPECT_NE(rig.link.node, 0x30);
    EXPECT_EQ(rig.link.counts.acquisitions, 2);
}

TEST_P(LinkTest, ALapEnqForItsIdIsAnsweredWithLapAck) {
    connect_far_end();
    boot_link(0x30);
    ASSERT_TRUE(acquire());
    heard.clear();
    test_port->send(Bytes{0x30, 0x30, atalk::LLAP_TYPE_ENQ});
    pc.run_for(SECOND / 10);
    EXPECT_EQ(heard, (std::vector<Bytes>{{0x30, 0x30, atalk::LLAP_TYPE_ACK}}));
}

TEST_P(LinkTest, TheLargestFrameGoesBothWaysWithZerosInEveryPlace) {
    connect_far_end();
    boot_link(0x30);
    ASSERT_TRUE(acquire());
    const Bytes to_pc = data_frame(0x30, 0x44, 600, 0x00);
    test_port->send(to_pc);
    Bytes from_pc = data_frame(0x44, 0x30, 600, 0x00);
    from_pc[200] = 0xFF;
    heard.clear();
    send(from_pc);
    EXPECT_TRUE(rig.queued);
    pc.run_for(SECOND / 5);
    EXPECT_EQ(received(), (std::vector<Bytes>{to_pc}));
    EXPECT_EQ(heard, (std::vector<Bytes>{from_pc}));
    EXPECT_EQ(rig.link.counts.bad_fcs, 0);
    EXPECT_EQ(rig.link.counts.overruns, 0);
}

TEST_P(LinkTest, ABurstOfFramesFillsTheQueueAndTheRestAreCountedAsDrops) {
    connect_far_end();
    boot_link(0x30);
    ASSERT_TRUE(acquire());
    for (std::uint8_t i = 0; i < ltdriver::RECEIVE_SLOTS + 2; ++i)
        test_port->send(data_frame(0xFF, 0x44, 20, i));
    pc.run_for(SECOND / 5);
    const auto frames = received();
    ASSERT_EQ(frames.size(), ltdriver::RECEIVE_SLOTS);
    for (std::uint8_t i = 0; i < ltdriver::RECEIVE_SLOTS; ++i)
        EXPECT_EQ(frames[i], data_frame(0xFF, 0x44, 20, i));
    EXPECT_EQ(rig.link.counts.queue_drops, 2);
    // Frames for other nodes are not kept.
    test_port->send(data_frame(0x31, 0x44, 20, 0));
    pc.run_for(SECOND / 10);
    EXPECT_TRUE(received().empty());
}

TEST_P(LinkTest, BadFcsAndOversizedFramesAreDroppedAndCounted) {
    connect_far_end();
    boot_link(0x30);
    ASSERT_TRUE(acquire());
    Bytes bad = serial::transmit_command(data_frame(0x30, 0x44, 10, 0x11));
    bad[8] ^= 0x01;
    uart.send_to_pc(bad);
    uart.send_to_pc(Bytes{0x01, 0x30, 0x44, 0x01, 0x02, 0x59});
    const Bytes good = data_frame(0x30, 0x44, 10, 0x22);
    uart.send_to_pc(serial::transmit_command(good));
    pc.run_for(SECOND / 10);
    EXPECT_EQ(rig.link.counts.bad_fcs, 1);
    EXPECT_EQ(rig.link.counts.oversized, 1);
    EXPECT_EQ(received(), (std::vector<Bytes>{good}));
}

TEST_P(LinkTest, RandomBytesNeverHurtItAndTheLinkComesBackAfterTheNoops) {
    connect_far_end();
    boot_link(0x30);
    ASSERT_TRUE(acquire());
    std::uint32_t seed = 99;
    Bytes noise;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    uart.send_to_pc(noise);
    pc.run_for(SECOND);
    received();
    // The far end vanishes mid-frame and comes back with its no-ops.
    const Bytes cut = serial::transmit_command(data_frame(0x30, 0x44, 300, 0x33));
    uart.send_to_pc(std::span(cut).first(100));
    pc.run_for(SECOND / 10);
    far_end->disconnect();
    far_end->reconnect();
    // The noise may have held a bitmap that named its id: it has one again by now.
    ASSERT_TRUE(acquire());
    received();
    const Bytes good = data_frame(0xFF, 0x44, 10, 0x22);
    test_port->send(good);
    pc.run_for(SECOND / 5);
    EXPECT_EQ(received(), (std::vector<Bytes>{good}));
}

TEST_P(LinkTest, BytesLostWhileInterruptsStayOffAreCountedAsAnOverrun) {
    connect_far_end();
    boot_link(0x30);
    ASSERT_TRUE(acquire());
    // Interrupts off for about 40 characters while a long frame comes.
    test_port->send(data_frame(0x30, 0x44, 400, 0x55));
    const std::uint64_t before = uart.bytes_received();
    while (uart.bytes_received() < before + 50)
        pc.run_for(100);
    rig.busy_cycles = 4200;
    test_support::call_routine(pc, 0x0500, stall);
    pc.run_for(SECOND / 5);
    EXPECT_GT(rig.link.counts.overruns, 0);
    EXPECT_TRUE(received().empty());
    // The bytes lost put the line out of step (the frame's end is read from the next bytes)
    // until the far end's next no-ops; then frames come through again.
    far_end->reconnect();
    const Bytes good = data_frame(0x30, 0x44, 10, 0x22);
    test_port->send(good);
    pc.run_for(SECOND / 5);
    EXPECT_EQ(received(), (std::vector<Bytes>{good}));
}

INSTANTIATE_TEST_SUITE_P(Models, LinkTest,
                         ::testing::Values(UartModel::ns8250, UartModel::ns16450,
                                           UartModel::ns16550a),
                         [](const ::testing::TestParamInfo<UartModel>& model) {
                             switch (model.param) {
                             case UartModel::ns8250:
                                 return "ns8250";
                             case UartModel::ns16450:
                                 return "ns16450";
                             case UartModel::ns16550a:
                                 return "ns16550a";
                             }
                             return "unknown";
                         });

} // namespace
