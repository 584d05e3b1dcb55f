#include "machine/pit.h"

namespace machine {

std::uint32_t Pit::hz_of(std::uint16_t divisor) {
    std::uint32_t d = divisor == 0 ? 65536u : divisor;
    return (PIT_INPUT_HZ + d / 2) / d;
}

std::uint8_t Pit::read(std::uint16_t port, Moment now) {
    if (port == PORT_B)
        return port_b_;
    if (port == CONTROL_PORT)
        return 0xFF; // the control word register cannot be read on an 8253
    Counter& c = counter_[port - CHANNEL0_PORT];
    std::uint16_t value = c.latched ? c.latch : c.reload;
    if (port == CHANNEL0_PORT && !c.latched) {
        // A free-running read of channel 0: count down from the reload value.
        std::uint32_t period = channel0_period();
        value = static_cast<std::uint16_t>(period - (now.cycles % period));
    }
    std::uint8_t out;
    if (c.access == 1) {
        out = static_cast<std::uint8_t>(value);
        c.latched = false;
    } else if (c.access == 2) {
        out = static_cast<std::uint8_t>(value >> 8);
        c.latched = false;
    } else if (!c.read_high) {
        out = static_cast<std::uint8_t>(value);
        c.read_high = true;
    } else {
        out = static_cast<std::uint8_t>(value >> 8);
        c.read_high = false;
        c.latched = false;
    }
    return out;
}

const char* Pit::write(std::uint16_t port, std::uint8_t value, Moment now,
                       std::uint16_t writer_cs) {
    if (port == PORT_B) {
        port_b_ = value;
        update_speaker(now);
        return nullptr;
    }
    if (port == CONTROL_PORT) {
        std::uint8_t channel = static_cast<std::uint8_t>(value >> 6);
        if (channel == 3)
            return nullptr; // read-back command of the 8254: not used here
        Counter& c = counter_[channel];
        // The byte already written of a pair is thrown away by the new control word.
        const char* problem =
            c.expect_high ? "a control word cut a low/high count byte pair of the timer in two"
                          : nullptr;
        std::uint8_t access = static_cast<std::uint8_t>((value >> 4) & 0x03);
        if (access == 0) { // counter latch
            std::uint8_t p = static_cast<std::uint8_t>(CHANNEL0_PORT + channel);
            c.latch = c.reload;
            if (p == CHANNEL0_PORT) {
                std::uint32_t period = channel0_period();
                c.latch = static_cast<std::uint16_t>(period - (now.cycles % period));
            }
            c.latched = true;
            c.read_high = false;
            return problem;
        }
        const std::uint8_t mode = static_cast<std::uint8_t>((value >> 1) & 0x07);
        c.as_after_post = access == c.post_access && mode == c.post_mode;
        c.access = access;
        c.mode = mode;
        c.expect_high = false;
        c.read_high = false;
        c.programmed = true;
        c.programmed_by = writer_cs;
        return problem;
    }
    Counter& c = counter_[port - CHANNEL0_PORT];
    const char* problem = nullptr;
    if (!c.programmed)
        problem = "a timer count was written to a channel that no control word has set up";
    else if (c.programmed_by != writer_cs && !c.as_after_post && !c.expect_high)
        // A program that writes the count alone relies on the mode POST left.
        problem = "a timer count was written without a control word to a channel that "
                  "another program has set to another mode";
    if (c.access == 1) {
        c.reload = value;
    } else if (c.access == 2) {
        c.reload = static_cast<std::uint16_t>(value << 8);
    } else if (!c.expect_high) {
        c.reload = static_cast<std::uint16_t>((c.reload & 0xFF00) | value);
        c.expect_high = true;
        return problem; // the count takes effect once both bytes are in
    } else {
        c.reload = static_cast<std::uint16_t>((c.reload & 0x00FF) | (value << 8));
        c.expect_high = false;
    }
    if (port == CHANNEL2_PORT)
        update_speaker(now);
    return problem;
}

std::optional<Tone> Pit::tone_so_far(Moment now) const {
    if (!sounding_)
        return std::nullopt;
    Tone tone = current_;
    tone.end = now;
    return tone;
}

void Pit::update_speaker(Moment now) {
    bool on = (port_b_ & 0x03) == 0x03 && (counter_[2].mode & 0x03) == 3;
    if (sounding_ && (!on || counter_[2].reload != current_.divisor)) {
        current_.end = now;
        tones_.push_back(current_);
        sounding_ = false;
        if (tone_listener_)
            tone_listener_(current_);
    }
    if (on && !sounding_) {
        sounding_ = true;
        current_ = Tone{};
        current_.divisor = counter_[2].reload;
        current_.hz = hz_of(current_.divisor);
        current_.start = now;
    }
}

} // namespace machine
