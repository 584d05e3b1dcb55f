// What the launcher puts into a watcher's launch block: the 128 bytes that DOS copies into the
// started program's PSP at 0x80..0xFF.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

constexpr std::size_t LAUNCH_BLOCK_BYTES = 128;
constexpr std::size_t MAILBOX_PATH_FIELD_BYTES = 24;
constexpr std::size_t MAILBOX_PATH_CHARS = 23;
constexpr std::size_t HEX_ID_DIGITS = 8;

using LaunchBlockBytes = std::array<std::uint8_t, LAUNCH_BLOCK_BYTES>;

// PSP offsets of the fields, less 0x80, as they sit in the block.
namespace field {
constexpr std::size_t LAUNCH_MARKER = 0x83 - 0x80;
constexpr std::size_t MAILBOX_PATH = 0x8B - 0x80;
constexpr std::size_t UNLOAD_HOOK = 0x9F - 0x80;
constexpr std::size_t ZONE_NAME = 0xA9 - 0x80;
constexpr std::size_t SEEN_MAIL_ID = 0xAE - 0x80;
constexpr std::size_t SEEN_NOTICE_ID = 0xB2 - 0x80;
constexpr std::size_t FETCH_WORD = 0xDE - 0x80;
constexpr std::size_t CENTER_ID = 0xE1 - 0x80;
constexpr std::size_t MAILBOX_ID = 0xEB - 0x80;
constexpr std::size_t RESIDENT_MARKER = 0xF9 - 0x80;
constexpr std::size_t RESIDENT_FLAGS = 0xFD - 0x80;
} // namespace field

constexpr std::uint8_t DEFAULT_FLAGS = 0x06; // tones and banner; the watcher sets "active"

// Bytes put into the block after every field, at a PSP offset: a way to hand a watcher a block
// that the fields alone cannot make (a damaged one, an odd zone).
struct LaunchBytes {
    std::uint8_t psp_offset = 0x80; // 0x80..0xFF, and the bytes end within the block
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const LaunchBytes&, const LaunchBytes&) = default;
};

struct LaunchSettings {
    std::uint8_t launch_marker = 1;
    std::array<std::uint8_t, MAILBOX_PATH_FIELD_BYTES> mailbox_path{};
    std::uint8_t flags = DEFAULT_FLAGS;
    std::uint32_t seen_mail_id = 0;
    std::uint32_t seen_notice_id = 0;
    // The AppleTalk watcher's fields.
    std::string zone_name;
    std::int16_t fetch_word = 0;
    std::array<char, HEX_ID_DIGITS> center_id{'0', '0', '0', '0', '0', '0', '0', '0'};
    std::array<char, HEX_ID_DIGITS> mailbox_id{'0', '0', '0', '0', '0', '0', '0', '0'};
    // Written last, in order.
    std::vector<LaunchBytes> written_last;
};

// The 23-character mailbox path as the 24-byte field (the last byte NUL), or an error text.
std::optional<std::string> set_mailbox_path(LaunchSettings& settings, const std::string& path);

// The block, every field at its offset, little-endian. A zone name longer than four characters
// runs over the seen ids, which then hold the zone's bytes: the watcher that reads a zone takes
// it out at start-up, and the seen ids are written again later by whoever tracks them.
LaunchBlockBytes build_launch_block(const LaunchSettings& settings);

} // namespace launcher
