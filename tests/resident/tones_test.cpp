// Tones through timer channel 2 and delays counted on the BIOS tick counter, run from the
// foreground of a virtual PC with interrupts enabled.
#include "machine/bios_data_area.h"
#include "machine/virtual_pc.h"
#include "resident/tones.h"
#include "tests/support/fault_check.h"

#include <gtest/gtest.h>

namespace {

using machine::Machine;

struct DivisorCase {
    std::uint16_t hz;
    std::uint16_t divisor;
};

class ToneDivisor : public ::testing::TestWithParam<DivisorCase> {};

TEST_P(ToneDivisor, IsTheTimerClockOverTheFrequencyTruncated) {
    EXPECT_EQ(resident::tone_divisor(GetParam().hz), GetParam().divisor);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, ToneDivisor,
                         ::testing::Values(DivisorCase{742, 1608}, DivisorCase{594, 2008},
                                           DivisorCase{19, 62798},
                                           DivisorCase{18, 751}, // 66287 keeps its low 16 bits
                                           DivisorCase{0, 0}));

struct DelayCase {
    const char* name;
    std::uint32_t start_count; // 0: as the clock stands
    std::uint16_t ms;
    std::uint64_t ticks;
};

class Delay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(Delay, EndsAtTheTickBoundaryOfItsDeadline) {
    const DelayCase c = GetParam();
    test_support::Checked<machine::VirtualPc> pc;
    Machine& m = pc.machine();
    m.run_for(Machine::TICK_CYCLES / 2); // the middle of a tick
    if (c.start_count != 0)
        m.memory().write32(machine::bda::at(machine::bda::TICK_COUNT), c.start_count);
    const std::uint64_t tick_before = m.ticks_since_boot();

    resident::wait_milliseconds(m, c.ms);

    EXPECT_EQ(m.ticks_since_boot() - tick_before, c.ticks);
    if (c.ticks > 0) { // it ends right at the boundary, not a tick later
        EXPECT_LT(m.now() % Machine::TICK_CYCLES, 100u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Durations, Delay,
    ::testing::Values(DelayCase{"Zero", 0, 0, 0}, DelayCase{"BelowOneTick", 0, 54, 0},
                      DelayCase{"OneTick", 0, 55, 1}, DelayCase{"TwoTicks", 0, 110, 2},
                      DelayCase{"ToneLength", 0, 125, 2}, DelayCase{"Pause", 0, 750, 13},
                      DelayCase{"CappedNearMidnight", resident::LAST_DEADLINE - 5, 750, 5},
                      DelayCase{"AtTheCap", resident::LAST_DEADLINE, 55, 0},
                      DelayCase{"PastTheCap", resident::LAST_DEADLINE + 20, 750, 0},
                      DelayCase{"Longest", 0, 65535, 1191}),
    [](const auto& c) { return std::string(c.param.name); });

struct PortBCase {
    std::uint8_t before;
    std::uint8_t after_on;
    std::uint8_t after_off;
};

class SpeakerGate : public ::testing::TestWithParam<PortBCase> {};

TEST_P(SpeakerGate, TouchesOnlyTheGateAndSpeakerBits) {
    const PortBCase c = GetParam();
    test_support::Checked<machine::VirtualPc> pc;
    Machine& m = pc.machine();
    m.port_write(machine::Pit::PORT_B, c.before);

    resident::speaker_on(m, 1608);
    EXPECT_EQ(m.pit().port_b(), c.after_on);
    EXPECT_EQ(m.pit().channel2_divisor(), 1608);
    EXPECT_TRUE(m.pit().sounding());

    resident::speaker_off(m);
    EXPECT_EQ(m.pit().port_b(), c.after_off);
    EXPECT_FALSE(m.pit().sounding());
}

INSTANTIATE_TEST_SUITE_P(PortBValues, SpeakerGate,
                         ::testing::Values(PortBCase{0x00, 0x03, 0x00}, PortBCase{0xFC, 0xFF, 0xFC},
                                           PortBCase{0xA5, 0xA7, 0xA4}, PortBCase{0x03, 0x03, 0x00},
                                           PortBCase{0x4E, 0x4F, 0x4C}));

TEST(PlayTone, SoundsForWholeTicksAndIsRecordedAtItsPitch) {
    test_support::Checked<machine::VirtualPc> pc;
    Machine& m = pc.machine();
    m.run_for(1000);
    resident::play_tone(m, resident::TONE_LOW_HZ, resident::TONE_MS);

    const auto tones = m.trace().events("tone");
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0]["hz"], 594);
    EXPECT_EQ(tones[0]["end_tick"].get<std::uint64_t>() -
                  tones[0]["start_tick"].get<std::uint64_t>(),
              2u);
}

} // namespace
