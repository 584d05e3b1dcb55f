// The serial LocalTalk link as its far end sees it: the link of an open LocalTalk adapter to
// its host, with the PC in the adapter's place. The host sends commands (0x00 no-op; 0x01 +
// a frame + its FCS, unescaped; 0x02 + a 32-byte bitmap of the node ids it owns; 0x03 + a
// feature byte); the adapter sends each frame with its FCS, low byte first, every 0x00 as
// 00 FF and the end as 00 FD (00 FE, 00 FA and 00 FC discard what came before).
#pragma once

#include "atalk/link.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace atalk {

// The LocalTalk frame check sequence: CRC-16 over the reflected polynomial 0x8408 from 0xFFFF,
// complemented; the value whose low byte goes on the line first.
std::uint16_t llap_fcs(std::span<const std::uint8_t> bytes);
// The register after `bytes`, not complemented: a frame followed by its FCS leaves 0xF0B8.
std::uint16_t llap_fcs_register(std::span<const std::uint8_t> bytes);
constexpr std::uint16_t LLAP_FCS_RESIDUE = 0xF0B8;

namespace serial {

constexpr std::uint8_t NOOP = 0x00;
constexpr std::uint8_t TRANSMIT = 0x01;
constexpr std::uint8_t SET_BITMAP = 0x02;
constexpr std::uint8_t SET_FEATURES = 0x03;
// The no-ops that return the adapter's receiver to waiting for a command.
constexpr std::size_t RESYNC_NOOPS = 1024;

constexpr std::uint8_t ESCAPE = 0x00;
constexpr std::uint8_t ESCAPED_ZERO = 0xFF;
constexpr std::uint8_t FRAME_DONE = 0xFD;
constexpr std::uint8_t FRAMING_ERROR = 0xFE;
constexpr std::uint8_t FRAME_ABORTED = 0xFA;
constexpr std::uint8_t CRC_FAILED = 0xFC;

// The node ids the far end owns: bit n % 8 of byte n / 8; ids 0 and 0xFF are never set.
class NodeBitmap {
public:
    void set(std::uint8_t node);
    void clear(std::uint8_t node);
    bool has(std::uint8_t node) const { return (bytes_[node / 8] & (1u << (node % 8))) != 0; }
    const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
    bool operator==(const NodeBitmap&) const = default;

private:
    std::array<std::uint8_t, 32> bytes_{};
};

// Commands to the adapter.
std::vector<std::uint8_t> noops(std::size_t count = RESYNC_NOOPS);
// 0x01, the frame and its FCS; the frame must hold at least its 3-byte header.
std::vector<std::uint8_t> transmit_command(const Frame& frame);
std::vector<std::uint8_t> bitmap_command(const NodeBitmap& bitmap);
std::vector<std::uint8_t> features_command(std::uint8_t features);

// A frame as the adapter sends it: the frame, its FCS, escaped, then 00 FD.
std::vector<std::uint8_t> adapter_frame(const Frame& frame);

// Takes the adapter's bytes and hands over each frame whose FCS is good.
class AdapterStreamDecoder {
public:
    using Receiver = std::function<void(const Frame&)>;
    explicit AdapterStreamDecoder(Receiver receiver) : receiver_(std::move(receiver)) {}

    void feed(std::span<const std::uint8_t> bytes);
    // Drops a frame cut short (the line went down in the middle of one).
    void reset();

    std::uint64_t frames() const { return frames_; }
    std::uint64_t bad_fcs() const { return bad_fcs_; }
    // Frames shorter than a header and its FCS, or longer than the largest, and bytes that
    // ran on past the largest frame without an end.
    std::uint64_t malformed() const { return malformed_; }
    // Frames the adapter itself ended with a framing error, an abort or a failed CRC.
    std::uint64_t discarded() const { return discarded_; }

private:
    void finish();

    Receiver receiver_;
    std::vector<std::uint8_t> pending_;
    bool escape_ = false;
    bool overlong_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t bad_fcs_ = 0;
    std::uint64_t malformed_ = 0;
    std::uint64_t discarded_ = 0;
};

} // namespace serial
} // namespace atalk
