// What a launcher puts into a watcher's launch block, and the one writer that lays it out: the
// launcher stand-in and RIZOR.COM both fill a LaunchFields and hand it to write_launch_block, so
// that the two cannot come to disagree on where a field lies or how the zone ends.
#pragma once

#include "resident/launch_block.h"

#include <cstdint>

namespace resident {

struct LaunchFields {
    std::uint8_t launch_marker = STARTED_BY_LAUNCHER;
    // The whole 24-byte field as it goes in; a path of MAILBOX_PATH_LEN characters leaves the
    // last byte NUL.
    std::uint8_t mailbox_path[MAILBOX_PATH_BYTES] = {};
    // Tones and banner; the watcher sets FLAG_ACTIVE itself.
    std::uint8_t flags = FLAG_BEEP | FLAG_BANNER;
    std::uint32_t seen_mail_id = 0;
    std::uint32_t seen_notice_id = 0;
    // The zone's characters, without an end; none at all leaves the zone's bytes 0.
    char zone_name[ZONE_NAME_MAX_CHARS] = {};
    std::uint16_t zone_chars = 0;
    std::int16_t fetch_word = 0;
    char center_id[HEX_ID_DIGITS] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    char mailbox_id[HEX_ID_DIGITS] = {'0', '0', '0', '0', '0', '0', '0', '0'};
};

// Takes a zone of at most ZONE_NAME_MAX_CHARS characters; a longer one is refused (false) and
// the zone stays as it was.
inline bool set_zone_name(LaunchFields& fields, const char* zone, std::uint16_t chars) {
    if (chars > ZONE_NAME_MAX_CHARS)
        return false;
    for (std::uint16_t i = 0; i < chars; ++i)
        fields.zone_name[i] = zone[i];
    fields.zone_chars = chars;
    return true;
}

// Every field at its offset, little-endian, the zone followed by ZONE_END_MARK. The seen ids go
// in before the zone, so that a zone longer than ZONE_CHARS_BEFORE_SEEN_IDS lies over them:
// the watcher takes it out at start-up, and the launcher puts the ids back afterwards
// (zone_lies_on_seen_ids). The bytes no field names (among them the resident marker and the
// unload hook, which the resident program writes) keep what the block held: a launcher hands
// in a block of zeros.
void write_launch_block(const LaunchFields& fields, std::uint8_t (&block)[LAUNCH_BLOCK_BYTES]);

} // namespace resident
