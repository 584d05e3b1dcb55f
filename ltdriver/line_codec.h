// The serial LocalTalk link as the PC sees it, in the adapter's place. From the far end come
// commands: 0x00 no-op; 0x01 + a frame + its two FCS bytes, unescaped, its end known from the
// frame itself; 0x02 + a 32-byte bitmap of the node ids the far end owns; 0x03 + a feature
// byte. To the far end go the PC's own frames with their FCS, low byte first, every 0x00 sent
// as 00 FF and the frame ended by 00 FD. Both halves work a byte at a time, so that the UART's
// interrupt handler can feed and drain them without a buffer of escaped bytes.
#pragma once

#include <cstdint>

namespace ltdriver {

constexpr std::uint8_t LINE_NOOP = 0x00;
constexpr std::uint8_t LINE_TRANSMIT = 0x01;
constexpr std::uint8_t LINE_BITMAP = 0x02;
constexpr std::uint8_t LINE_FEATURES = 0x03;
// Feature bit 7: the far end leaves the FCS to the adapter, so the FCS bytes it sends are not
// checked.
constexpr std::uint8_t FEATURE_FCS_BY_ADAPTER = 0x80;

constexpr std::uint8_t LINE_ESCAPE = 0x00;
constexpr std::uint8_t ESCAPED_ZERO = 0xFF;
constexpr std::uint8_t ESCAPED_END = 0xFD;

constexpr std::uint16_t LINK_HEADER_BYTES = 3;
constexpr std::uint16_t LINK_MAX_DATA = 600;
constexpr std::uint16_t LINK_MAX_FRAME = LINK_HEADER_BYTES + LINK_MAX_DATA;
constexpr std::uint16_t FCS_BYTES = 2;
constexpr std::uint16_t BITMAP_BYTES = 32;
// This many no-ops in a row return the receiver to waiting for a command, wherever it was.
constexpr std::uint16_t RESYNC_NOOPS = 1024;

// A node id as a bit of the far end's bitmap: bit n % 8 of byte n / 8.
constexpr bool bitmap_has(const std::uint8_t* bitmap, std::uint8_t node) {
    return (bitmap[node >> 3] & (1u << (node & 7u))) != 0;
}

// Decodes the far end's commands, a byte at a time.
class LineReceiver {
public:
    enum class Event : std::uint8_t {
        none,       // the byte was taken; nothing is complete
        frame,      // a frame came with a good FCS (or one left unchecked): frame(), frame_length()
        bitmap,     // a new bitmap came: bitmap()
        features,   // a feature byte came: features()
        bad_fcs,    // a frame came whose FCS is wrong: dropped
        oversized,  // a frame's length is more than the largest data: dropped at once
        bad_length, // a data frame's length is less than its own two length bytes: dropped
        stray,      // a byte that makes no command, while waiting for one: dropped
    };

    Event feed(std::uint8_t byte);
    // Back to waiting for a command, with nothing of a command kept.
    void reset();

    // The last frame completed: destination, source, LLAP type, data (the FCS not included).
    const std::uint8_t* frame() const { return buffer_; }
    std::uint16_t frame_length() const { return frame_length_; }
    const std::uint8_t* bitmap() const { return bitmap_; }
    bool far_end_owns(std::uint8_t node) const { return bitmap_has(bitmap_, node); }
    std::uint8_t features() const { return features_; }

private:
    enum class State : std::uint8_t { command, frame, bitmap, feature };
    Event take_frame_byte(std::uint8_t byte);
    Event finish_frame();

    State state_ = State::command;
    std::uint16_t received_ = 0;
    // Frame bytes expected in all, the FCS included; 0 until the header tells it.
    std::uint16_t expected_ = 0;
    std::uint16_t frame_length_ = 0;
    std::uint8_t features_ = 0;
    std::uint8_t buffer_[LINK_MAX_FRAME + FCS_BYTES] = {};
    std::uint8_t incoming_bitmap_[BITMAP_BYTES] = {};
    std::uint8_t bitmap_[BITMAP_BYTES] = {};
};

// Hands out one of the PC's frames as it goes on the line, a byte at a time: the frame, its FCS
// low byte first, each 0x00 as 00 FF, then 00 FD. The frame stays where it is (the caller keeps
// it unchanged until the last byte has been taken).
class LineSender {
public:
    // False (and nothing to send) for a frame shorter than its header or longer than the largest.
    bool start(const std::uint8_t* frame, std::uint16_t length);
    // Until the frame's last byte (the 0xFD of its end) has been taken.
    bool busy() const { return phase_ != Phase::idle; }
    // The next byte for the line; false when nothing is left to send.
    bool next(std::uint8_t& byte);

private:
    enum class Phase : std::uint8_t { idle, body, zero_escape, end_escape };
    std::uint8_t body_byte(std::uint16_t index) const;

    const std::uint8_t* frame_ = nullptr;
    std::uint16_t length_ = 0;
    std::uint16_t index_ = 0;
    std::uint8_t fcs_[FCS_BYTES] = {};
    Phase phase_ = Phase::idle;
};

} // namespace ltdriver
