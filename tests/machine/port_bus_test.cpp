// The port bus on its own: which chip or device answers a port, what a read of nothing gives
// and which writes to nothing are reported, a port's clocked answers held as the clock moves,
// and the record of reads that tells a polling loop and where it may skip to.
#include "machine/clock.h"
#include "machine/faults.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/port_bus.h"
#include "machine/trace.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using machine::PortBus;
using machine::PortDevice;

// Answers its own port number's low byte, plus `tag`; records the last write.
class EchoDevice final : public PortDevice {
public:
    explicit EchoDevice(std::uint8_t tag) : tag_(tag) {}
    std::uint8_t read_port(std::uint16_t port) override {
        ++reads;
        return static_cast<std::uint8_t>((port & 0xFF) + tag_);
    }
    void write_port(std::uint16_t port, std::uint8_t value) override {
        last_write_port = port;
        last_write_value = value;
    }
    std::uint64_t reads = 0;
    std::uint16_t last_write_port = 0;
    std::uint8_t last_write_value = 0;

private:
    std::uint8_t tag_;
};

// Port 0x300 follows the clock: a period of 100 cycles, 0x11 for the first 30, 0x22 for the
// next 50, 0x33 for the last 20. Port 0x301 changes only when written.
constexpr std::uint32_t ENDS[] = {30, 80, 100};
constexpr std::uint8_t VALUES[] = {0x11, 0x22, 0x33};

class ClockedDevice final : public PortDevice {
public:
    std::uint8_t read_port(std::uint16_t) override {
        ++reads;
        return 0xEE; // never asked for the clocked port
    }
    void write_port(std::uint16_t, std::uint8_t) override {}
    std::uint64_t next_change(std::uint16_t port, std::uint64_t now) override {
        return port == 0x301 ? ONLY_WHEN_WRITTEN : now;
    }
    const ClockedAnswers* clocked_answers(std::uint16_t port) const override {
        return port == 0x300 ? &answers_ : nullptr;
    }
    std::uint64_t reads = 0;

private:
    ClockedAnswers answers_{100, 3, ENDS, VALUES};
};

struct PortBusTest : ::testing::Test {
    machine::Pic pic;
    machine::Pit pit;
    machine::Trace trace;
    machine::FaultLog faults{trace};
    machine::Clock clock{pit};
    PortBus bus{pic, pit, clock, faults};
};

TEST_F(PortBusTest, TheFirstRangeThatHoldsAPortAnswersItAndNothingAnswersFF) {
    EchoDevice first(0x00), second(0x80);
    bus.add_device(0x300, 0x307, &first);
    bus.add_device(0x304, 0x30F, &second);
    struct Case {
        std::uint16_t port;
        std::uint8_t answer;
    };
    const Case cases[] = {
        {0x300, 0x00}, {0x307, 0x07}, {0x308, 0x88}, {0x30F, 0x8F}, {0x310, 0xFF}, {0x2FF, 0xFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bus.read(c.port), c.answer) << std::hex << c.port;

    // A port found answered by nothing before is the device's once it is added.
    EchoDevice late(0x40);
    bus.add_device(0x310, 0x310, &late);
    EXPECT_EQ(bus.read(0x310), 0x50);
    EXPECT_FALSE(faults.any()) << faults.summary();
}

TEST_F(PortBusTest, TheBoardsChipsAnswerTheirPortsWhateverDeviceClaimsThem) {
    EchoDevice greedy(0x00);
    bus.add_device(0x0000, 0xFFFF, &greedy);
    pic.write(machine::Pic::DATA_PORT, 0xA5); // the mask register
    EXPECT_EQ(bus.read(machine::Pic::DATA_PORT), 0xA5);
    EXPECT_EQ(bus.read_and_hold(machine::Pic::DATA_PORT), 0xA5);
    bus.write(machine::Pit::CONTROL_PORT, 0x36, 0x1234);
    bus.write(machine::Pic::COMMAND_PORT, 0x20, 0x1234); // an end of interrupt with none in service
    EXPECT_EQ(greedy.reads, 0u);
    EXPECT_EQ(greedy.last_write_port, 0u);
    ASSERT_EQ(faults.reports().size(), 1u) << faults.summary();
    EXPECT_EQ(faults.reports()[0], "end of interrupt (20 to port 20) with nothing in service");
}

TEST_F(PortBusTest, AWriteToAPortNoDeviceHasIsReportedUnlessAStandardPcHasIt) {
    EchoDevice device(0x00);
    bus.add_device(0x300, 0x300, &device);
    bus.write(0x300, 0x42, 0);
    EXPECT_EQ(device.last_write_value, 0x42);
    bus.write(0x3D8, 0x09, 0); // a colour adapter's mode register, on a PC without one
    bus.write(0x80, 0x01, 0);  // a POST code
    EXPECT_FALSE(faults.any()) << faults.summary();
    bus.write(0x123, 0x55, 0);
    ASSERT_EQ(faults.reports().size(), 1u);
    EXPECT_EQ(faults.reports()[0], "write of 55 to port 0123, which no device has");
}

TEST_F(PortBusTest, ClockedAnswersFollowThePatternWithoutAskingTheDevice) {
    ClockedDevice device;
    bus.add_device(0x300, 0x301, &device);
    struct Case {
        std::uint64_t at;
        std::uint8_t answer;
        std::uint64_t held_until;
    };
    // Forward in small steps, across a period's end, then many periods on.
    const Case cases[] = {
        {0, 0x11, 30},   {29, 0x11, 30},   {30, 0x22, 80},   {79, 0x22, 80},
        {80, 0x33, 100}, {100, 0x11, 130}, {285, 0x33, 300}, {1'000'050, 0x22, 1'000'080},
    };
    for (const Case& c : cases) {
        clock.advance_to(c.at);
        EXPECT_EQ(bus.read_and_hold(0x300), c.answer) << c.at;
        EXPECT_EQ(bus.held_until(), c.held_until) << c.at;
        EXPECT_TRUE(bus.holds_until(0x300, c.held_until - 1)) << c.at;
        EXPECT_FALSE(bus.holds_until(0x300, c.held_until)) << c.at;
    }
    EXPECT_EQ(bus.held_until(), 1'000'080u);
    EXPECT_EQ(bus.held_from(), 1'000'030u);
    EXPECT_EQ(device.reads, 0u);
    EXPECT_FALSE(bus.holds_until(0x301, clock.now()));
    EXPECT_EQ(bus.read_and_hold(0x301), 0xEE) << "a port without a pattern asks its device";
}

TEST_F(PortBusTest, ReadsAgainFromOnePlaceOrOftenFromTwoWithTheSameAnswerPoll) {
    EchoDevice device(0x00);
    bus.add_device(0x300, 0x301, &device);
    int here = 0, there = 0;
    const void* const HERE = &here;
    const void* const THERE = &there;
    struct Read {
        std::uint16_t port;
        const void* site;
        std::uint8_t answer;
        bool polls;
    };
    const Read reads[] = {
        {0x300, HERE, 1, false},  // the first read
        {0x300, HERE, 1, true},   // again from the same place: a loop gone round
        {0x300, THERE, 1, false}, // from elsewhere: straight-line code may do that
        {0x300, HERE, 1, false},  //
        {0x300, THERE, 1, true},  // the same answer more often than straight-line code reads it
        {0x300, HERE, 2, true},   // (this read's answer differs, which is noted after it)
        {0x300, THERE, 2, false}, // another answer started the count again
        {0x301, HERE, 2, false},  // another port
    };
    for (std::size_t i = 0; i < std::size(reads); ++i) {
        EXPECT_EQ(bus.polls(reads[i].port, reads[i].site), reads[i].polls) << "read " << i;
        bus.note_read(reads[i].port, reads[i].answer);
    }
    EXPECT_EQ(bus.last_read_site(), HERE);
    bus.forget_last_read(); // a store in between
    EXPECT_FALSE(bus.polls(0x301, HERE));
}

TEST_F(PortBusTest, APollingLoopMaySkipToWhereItsPortsAnswerCanChange) {
    ClockedDevice clocked;
    EchoDevice plain(0x00);
    bus.add_device(0x300, 0x301, &clocked);
    bus.add_device(0x302, 0x302, &plain);
    clock.advance_to(10);
    bus.read_and_hold(0x300);
    EXPECT_EQ(bus.poll_skip_target(0x300), 30u) << "the end of the part held";
    EXPECT_EQ(bus.poll_skip_target(0x301), 0u) << "changes only when written";
    EXPECT_EQ(bus.poll_skip_target(0x302), 0u) << "its device cannot tell";
    EXPECT_EQ(bus.poll_skip_target(0x123), 0u) << "nothing answers it";
    clock.advance_to(29);
    EXPECT_EQ(bus.poll_skip_target(0x300), 0u) << "the change is the next read's own cycle";

    ASSERT_TRUE(bus.hold_next_part());
    EXPECT_EQ(bus.held_from(), 30u);
    EXPECT_EQ(bus.held_until(), 80u);
    EXPECT_EQ(bus.held_value(), 0x22);
}

TEST_F(PortBusTest, OnlyAReadThatNoChipOrDeviceAnswersIsUnanswered) {
    EchoDevice device(0x00);
    bus.add_device(0x300, 0x300, &device);
    struct Case {
        std::uint16_t port;
        bool unanswered;
    };
    const Case cases[] = {
        {0x300, false}, {0x3DA, true}, {0x20, false}, {0x40, false}, {0x61, false}};
    for (const Case& c : cases) {
        bus.read_and_hold(c.port);
        EXPECT_EQ(bus.unanswered(c.port), c.unanswered) << std::hex << c.port;
    }
    EXPECT_FALSE(faults.any()) << faults.summary();
}

} // namespace
