// What the launcher puts into a watcher's launch block: the 128 bytes that DOS copies into the
// started program's PSP at 0x80..0xFF. The layout is the launch contract's (resident/), laid out
// by its one writer; these are the settings in the host's own types.
#pragma once

#include "resident/launch_fields.h"
#include "wire/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

using resident::HEX_ID_DIGITS;
using resident::LAUNCH_BLOCK_BYTES;

using LaunchBlockBytes = std::array<std::uint8_t, LAUNCH_BLOCK_BYTES>;

// Bytes put into the block after every field, at a PSP offset: a way to hand a watcher a block
// that the fields alone cannot make (a damaged one, an odd zone).
struct LaunchBytes {
    std::uint8_t psp_offset = resident::LAUNCH_BLOCK_OFFSET; // and the bytes end within the block
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const LaunchBytes&, const LaunchBytes&) = default;
};

struct LaunchSettings {
    std::uint8_t launch_marker = resident::STARTED_BY_LAUNCHER;
    std::array<std::uint8_t, resident::MAILBOX_PATH_BYTES> mailbox_path{};
    std::uint8_t flags = resident::FLAG_BEEP | resident::FLAG_BANNER;
    std::uint32_t seen_mail_id = 0;
    std::uint32_t seen_notice_id = 0;
    // The AppleTalk watcher's fields. A zone has at most resident::ZONE_NAME_MAX_CHARS
    // characters; the block holds no more of a longer one.
    std::string zone_name;
    std::int16_t fetch_word = 0;
    std::array<char, HEX_ID_DIGITS> center_id{'0', '0', '0', '0', '0', '0', '0', '0'};
    std::array<char, HEX_ID_DIGITS> mailbox_id{'0', '0', '0', '0', '0', '0', '0', '0'};
    // Written last, in order.
    std::vector<LaunchBytes> written_last;
};

// The 23-character mailbox path as the 24-byte field (the last byte NUL), or why not.
wire::Result<void, std::string> set_mailbox_path(LaunchSettings& settings, const std::string& path);

// The block, every field at its offset, little-endian, then the bytes written last. A zone name
// longer than four characters runs over the seen ids, which then hold the zone's bytes: the
// watcher that reads a zone takes it out at start-up, and the launcher puts the seen ids back
// once it is resident (Launcher::start).
LaunchBlockBytes build_launch_block(const LaunchSettings& settings);

} // namespace launcher
