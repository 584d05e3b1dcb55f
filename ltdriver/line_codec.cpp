#include "ltdriver/line_codec.h"

#include "ltdriver/fcs.h"

namespace ltdriver {

namespace {

// A control frame (LLAP type with bit 7 set) is its 3-byte header alone.
constexpr std::uint8_t LLAP_CONTROL_BIT = 0x80;
// A data frame's 10-bit length sits in the low 2 bits of its 4th byte and its 5th byte.
constexpr std::uint16_t LENGTH_HIGH_INDEX = 3;
constexpr std::uint16_t LENGTH_LOW_INDEX = 4;
constexpr std::uint16_t DATA_LENGTH_BYTES = 2;
static_assert(RESYNC_NOOPS > 1 + LINK_MAX_FRAME + FCS_BYTES, "the no-ops outlast any command");

} // namespace

void LineReceiver::reset() {
    state_ = State::command;
    received_ = 0;
    expected_ = 0;
}

LineReceiver::Event LineReceiver::feed(std::uint8_t byte) {
    // No command runs longer than the 605 bytes of the largest frame and its FCS, so the far
    // end's 1024 no-ops end any command cut short (a frame so ended fails its FCS) and leave
    // the receiver waiting for the next: resynchronising needs no count of its own.
    switch (state_) {
    case State::command:
        switch (byte) {
        case LINE_NOOP:
            return Event::none;
        case LINE_TRANSMIT:
            state_ = State::frame;
            received_ = 0;
            expected_ = 0;
            return Event::none;
        case LINE_BITMAP:
            state_ = State::bitmap;
            received_ = 0;
            return Event::none;
        case LINE_FEATURES:
            state_ = State::feature;
            return Event::none;
        default:
            return Event::stray;
        }
    case State::frame:
        return take_frame_byte(byte);
    case State::bitmap:
        incoming_bitmap_[received_] = byte;
        ++received_;
        if (received_ < BITMAP_BYTES)
            return Event::none;
        // Taken whole or not at all: a bitmap cut short by the no-ops leaves the last one.
        for (std::uint16_t i = 0; i < BITMAP_BYTES; ++i)
            bitmap_[i] = incoming_bitmap_[i];
        reset();
        return Event::bitmap;
    case State::feature:
        features_ = byte;
        reset();
        return Event::features;
    }
    return Event::none;
}

LineReceiver::Event LineReceiver::take_frame_byte(std::uint8_t byte) {
    buffer_[received_] = byte;
    ++received_;
    if (expected_ == 0) {
        if (received_ == LINK_HEADER_BYTES && (buffer_[2] & LLAP_CONTROL_BIT) != 0)
            expected_ = LINK_HEADER_BYTES + FCS_BYTES;
        if (received_ == LENGTH_LOW_INDEX + 1) {
            const auto length = static_cast<std::uint16_t>(
                ((buffer_[LENGTH_HIGH_INDEX] & 0x03u) << 8) | buffer_[LENGTH_LOW_INDEX]);
            if (length > LINK_MAX_DATA) {
                reset();
                return Event::oversized;
            }
            if (length < DATA_LENGTH_BYTES) {
                reset();
                return Event::bad_length;
            }
            expected_ = static_cast<std::uint16_t>(LINK_HEADER_BYTES + length + FCS_BYTES);
        }
        if (expected_ == 0)
            return Event::none;
    }
    if (received_ < expected_)
        return Event::none;
    return finish_frame();
}

LineReceiver::Event LineReceiver::finish_frame() {
    const std::uint16_t length = received_;
    reset();
    if ((features_ & FEATURE_FCS_BY_ADAPTER) == 0) {
        std::uint16_t reg = FCS_PRESET;
        for (std::uint16_t i = 0; i < length; ++i)
            reg = fcs_feed(reg, buffer_[i]);
        if (reg != FCS_GOOD_RESIDUE)
            return Event::bad_fcs;
    }
    frame_length_ = static_cast<std::uint16_t>(length - FCS_BYTES);
    return Event::frame;
}

bool LineSender::start(const std::uint8_t* frame, std::uint16_t length) {
    phase_ = Phase::idle;
    if (length < LINK_HEADER_BYTES || length > LINK_MAX_FRAME)
        return false;
    frame_ = frame;
    length_ = length;
    index_ = 0;
    const std::uint16_t fcs = fcs_of(frame, length);
    fcs_[0] = static_cast<std::uint8_t>(fcs & 0xFFu);
    fcs_[1] = static_cast<std::uint8_t>(fcs >> 8);
    phase_ = Phase::body;
    return true;
}

std::uint8_t LineSender::body_byte(std::uint16_t index) const {
    return index < length_ ? frame_[index] : fcs_[index - length_];
}

bool LineSender::next(std::uint8_t& byte) {
    switch (phase_) {
    case Phase::idle:
        return false;
    case Phase::body:
        if (index_ == length_ + FCS_BYTES) {
            byte = LINE_ESCAPE;
            phase_ = Phase::end_escape;
            return true;
        }
        byte = body_byte(index_);
        if (byte == LINE_ESCAPE) {
            phase_ = Phase::zero_escape;
            return true;
        }
        ++index_;
        return true;
    case Phase::zero_escape:
        byte = ESCAPED_ZERO;
        ++index_;
        phase_ = Phase::body;
        return true;
    case Phase::end_escape:
        byte = ESCAPED_END;
        phase_ = Phase::idle;
        return true;
    }
    return false;
}

} // namespace ltdriver
