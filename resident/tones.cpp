#include "resident/tones.h"

namespace resident {

std::uint16_t tone_divisor(std::uint16_t hz) {
    if (hz == 0)
        return 0;
    return static_cast<std::uint16_t>(PIT_CLOCK_HZ / hz);
}

void speaker_on(pc::Platform& p, std::uint16_t divisor) {
    const std::uint8_t port_b = p.in8(SYSTEM_PORT_B);
    p.out8(PIT_CONTROL_PORT, PIT_CHANNEL2_SQUARE_WAVE);
    p.out8(PIT_CHANNEL2_PORT, static_cast<std::uint8_t>(divisor & 0xFF));
    p.out8(PIT_CHANNEL2_PORT, static_cast<std::uint8_t>(divisor >> 8));
    p.out8(SYSTEM_PORT_B,
           static_cast<std::uint8_t>(port_b | PORT_B_TIMER2_GATE | PORT_B_SPEAKER_DATA));
}

void speaker_off(pc::Platform& p) {
    // Only the gate and speaker bits are ours; the other bits of port B belong to the system.
    const std::uint8_t port_b = p.in8(SYSTEM_PORT_B);
    p.out8(SYSTEM_PORT_B,
           static_cast<std::uint8_t>(port_b & ~(PORT_B_TIMER2_GATE | PORT_B_SPEAKER_DATA)));
}

void play_tone(pc::Platform& p, std::uint16_t hz, std::uint16_t ms) {
    speaker_on(p, tone_divisor(hz));
    wait_milliseconds(p, ms);
    speaker_off(p);
}

void wait_milliseconds(pc::Platform& p, std::uint16_t ms) {
    const std::uint32_t ticks = ms / MS_PER_TICK;
    std::uint32_t deadline = p.peek32(BIOS_TICK_COUNT) + ticks;
    // No wait goes across midnight, where the count starts again from 0 and a later deadline
    // would never come.
    if (deadline > LAST_DEADLINE)
        deadline = LAST_DEADLINE;
    while (p.peek32(BIOS_TICK_COUNT) < deadline) {
    }
}

} // namespace resident
