// The 8253/8254 interval timer and the speaker. Channel 0 drives IRQ0 (the machine asks it for
// its period); channel 2 feeds the speaker through port 0x61, bits 0 (gate) and 1 (speaker
// data). Each tone is recorded with its frequency and its start and end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace machine {

constexpr std::uint32_t PIT_INPUT_HZ = 1193182;

struct Moment {
    std::uint64_t cycles = 0; // PIT input cycles since boot
    std::uint64_t tick = 0;   // timer interrupts raised since boot
};

struct Tone {
    std::uint16_t divisor = 0;
    std::uint32_t hz = 0; // from the divisor and the 1193182 Hz input clock, rounded
    Moment start;
    Moment end;
};

class Pit {
public:
    static constexpr std::uint16_t CHANNEL0_PORT = 0x40;
    static constexpr std::uint16_t CHANNEL2_PORT = 0x42;
    static constexpr std::uint16_t CONTROL_PORT = 0x43;
    static constexpr std::uint16_t PORT_B = 0x61;

    // Called when a tone ends (the speaker goes quiet or changes pitch).
    void set_tone_listener(std::function<void(const Tone&)> listener) {
        tone_listener_ = std::move(listener);
    }

    std::uint8_t read(std::uint16_t port, Moment now);
    // nullptr, or what was wrong with the write by code in `writer_cs`: a count for a channel
    // that no control word has set up since boot, a count written without a control word of
    // the writer's own into a channel another program has set to another mode than POST left
    // it in, or a control word that cuts a low/high byte pair in two.
    const char* write(std::uint16_t port, std::uint8_t value, Moment now,
                      std::uint16_t writer_cs = 0);

    // Channel 0's period in input cycles (a count of 0 means 65536).
    std::uint32_t channel0_period() const {
        return counter_[0].reload == 0 ? 65536u : counter_[0].reload;
    }
    bool sounding() const { return sounding_; }
    std::uint16_t channel2_divisor() const { return counter_[2].reload; }
    std::uint8_t port_b() const { return port_b_; }
    const std::vector<Tone>& tones() const { return tones_; }
    // The tone sounding now, as if it ended at `now`, so that a run which ends mid-tone can
    // still write out what was heard of it; nothing while the speaker is quiet.
    std::optional<Tone> tone_so_far(Moment now) const;
    static std::uint32_t hz_of(std::uint16_t divisor);

private:
    struct Counter {
        std::uint16_t reload = 0;
        std::uint8_t access = 3; // 1 low byte, 2 high byte, 3 low then high
        std::uint8_t mode = 3;
        bool expect_high = false; // the next byte of a low-then-high load is the high byte
        std::uint16_t latch = 0;
        bool latched = false;
        bool read_high = false;
        bool programmed = false; // a control word has set the channel up since boot
        // Who set it up last (the code segment of the control word; 0 for POST), and whether
        // it is still as POST left it.
        std::uint16_t programmed_by = 0;
        bool as_after_post = true;
        std::uint8_t post_access = 3;
        std::uint8_t post_mode = 3;
    };
    void update_speaker(Moment now);

    // POST sets up channel 0 (the system timer), 1 (memory refresh, low byte only, mode 2)
    // and 2 (the boot beep: low then high byte, mode 3).
    Counter counter_[3] = {
        Counter{.programmed = true},
        Counter{.access = 1, .mode = 2, .programmed = true, .post_access = 1, .post_mode = 2},
        Counter{.programmed = true}};
    std::uint8_t port_b_ = 0;
    bool sounding_ = false;
    Tone current_;
    std::vector<Tone> tones_;
    std::function<void(const Tone&)> tone_listener_;
};

} // namespace machine
