// The speaker as the banner's tones drive it: channel 2 programmed through port 0x43 and 0x42,
// the gate opened on port 0x61 for a number of ticks, and the tone recorded with its pitch and
// its start and end.
#include "machine/bios_data_area.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"
#include "tests/support/program_code.h"

#include <gtest/gtest.h>

namespace {

using test_support::call_routine;
using test_support::data_of;

struct ToneData {
    std::uint16_t divisor;
    std::uint16_t ticks;
};

pc::Return play_tone(pc::Platform& p) {
    const auto& data = data_of<ToneData>(p);
    const pc::FarAddress tick_count = machine::bda::at(machine::bda::TICK_COUNT);
    p.out8(0x43, 0xB6); // channel 2, low then high byte, square wave
    p.out8(0x42, static_cast<std::uint8_t>(data.divisor));
    p.out8(0x42, static_cast<std::uint8_t>(data.divisor >> 8));
    const std::uint8_t port_b = p.in8(0x61);
    p.out8(0x61, static_cast<std::uint8_t>(port_b | 0x03));
    const std::uint32_t start = p.peek32(tick_count);
    while (p.peek32(tick_count) - start < data.ticks) {
    }
    p.out8(0x61, static_cast<std::uint8_t>(p.in8(0x61) & ~0x03));
    return pc::Return::far_return;
}

struct ToneCase {
    std::uint16_t divisor;
    std::uint32_t hz;
};

class SpeakerTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(SpeakerTest, ToneIsRecordedWithItsPitchAndTicks) {
    test_support::Checked<machine::VirtualPc> vpc;
    machine::Machine& pc = vpc.machine();
    pc.run_for(machine::Machine::TICK_CYCLES / 3);
    data_of<ToneData>(pc) = ToneData{GetParam().divisor, 2};

    call_routine(pc, 0x0100, play_tone);

    ASSERT_EQ(pc.pit().tones().size(), 1u);
    const machine::Tone& tone = pc.pit().tones()[0];
    EXPECT_EQ(tone.divisor, GetParam().divisor);
    EXPECT_EQ(tone.hz, GetParam().hz);
    EXPECT_EQ(tone.end.tick - tone.start.tick, 2u);
    EXPECT_FALSE(pc.pit().sounding());

    const auto events = pc.trace().events("tone");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["hz"], GetParam().hz);
    EXPECT_EQ(events[0]["start_tick"], tone.start.tick);
    EXPECT_EQ(events[0]["end_tick"], tone.end.tick);
}

INSTANTIATE_TEST_SUITE_P(BannerTones, SpeakerTest,
                         ::testing::Values(ToneCase{1608, 742}, ToneCase{2008, 594}));

} // namespace
