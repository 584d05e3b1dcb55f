// Tones on the PC speaker through timer channel 2, and delays counted in BIOS timer ticks. Only
// ports and the BIOS data area are used, so both work at interrupt time, provided interrupts
// are enabled while a delay waits.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace resident {

// The timer input clock as the tones are computed (the nominal clock is 1193182 Hz).
constexpr std::uint32_t PIT_CLOCK_HZ = 1193180;
// Milliseconds counted per tick (a tick is really 54.925 ms).
constexpr std::uint16_t MS_PER_TICK = 55;
// The largest tick count a delay waits for, 40 ticks before the count goes back to 0 at
// midnight, so that no delay waits across midnight.
constexpr std::uint32_t LAST_DEADLINE = 1573000;

constexpr std::uint16_t TONE_HIGH_HZ = 742;
constexpr std::uint16_t TONE_LOW_HZ = 594;
constexpr std::uint16_t TONE_MS = 125;

constexpr pc::FarAddress BIOS_TICK_COUNT{0x0040, 0x006C};

constexpr std::uint16_t PIT_CONTROL_PORT = 0x43;
constexpr std::uint16_t PIT_CHANNEL2_PORT = 0x42;
constexpr std::uint16_t SYSTEM_PORT_B = 0x61;
// Channel 2, low byte then high byte, mode 3 (square wave), binary counting.
constexpr std::uint8_t PIT_CHANNEL2_SQUARE_WAVE = 0xB6;
constexpr std::uint8_t PORT_B_TIMER2_GATE = 0x01;
constexpr std::uint8_t PORT_B_SPEAKER_DATA = 0x02;

// PIT_CLOCK_HZ / hz, truncated to 16 bits. A frequency of 0 has no divisor and gives 0 (which
// the timer counts as 65536, its lowest tone).
std::uint16_t tone_divisor(std::uint16_t hz);
void speaker_on(pc::Platform& p, std::uint16_t divisor);
void speaker_off(pc::Platform& p);
void play_tone(pc::Platform& p, std::uint16_t hz, std::uint16_t ms);
// Waits until the tick count reaches ms / 55 ticks more than it was (whole ticks, the rest
// dropped), or LAST_DEADLINE if that comes first.
void wait_milliseconds(pc::Platform& p, std::uint16_t ms);

} // namespace resident
