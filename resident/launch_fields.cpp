#include "resident/launch_fields.h"

#include <cstddef>

namespace resident {

namespace {

using Block = std::uint8_t[LAUNCH_BLOCK_BYTES];

// Where each field goes: the field's bytes as they lie in LaunchFields go to the block as they
// are. Both builds of this code are little-endian, as the block's numbers are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
struct Place {
    std::uint8_t in_block;
    std::uint8_t in_fields;
    std::uint8_t bytes;
};
constexpr std::uint8_t in_block(std::uint16_t psp_offset) {
    return static_cast<std::uint8_t>(psp_offset - LAUNCH_BLOCK_OFFSET);
}
// The seen ids come before the zone, which goes over them when it is long.
constexpr Place PLACES[] = {
    {in_block(LAUNCH_MARKER_OFFSET), offsetof(LaunchFields, launch_marker), 1},
    {in_block(MAILBOX_PATH_OFFSET), offsetof(LaunchFields, mailbox_path), MAILBOX_PATH_BYTES},
    {in_block(SEEN_MAIL_ID_OFFSET), offsetof(LaunchFields, seen_mail_id),
     sizeof(LaunchFields::seen_mail_id)},
    {in_block(SEEN_NOTICE_ID_OFFSET), offsetof(LaunchFields, seen_notice_id),
     sizeof(LaunchFields::seen_notice_id)},
    {in_block(FETCH_WORD_OFFSET), offsetof(LaunchFields, fetch_word),
     sizeof(LaunchFields::fetch_word)},
    {in_block(CENTER_ID_OFFSET), offsetof(LaunchFields, center_id), HEX_ID_DIGITS},
    {in_block(MAILBOX_ID_OFFSET), offsetof(LaunchFields, mailbox_id), HEX_ID_DIGITS},
    {in_block(RESIDENT_FLAGS_OFFSET), offsetof(LaunchFields, flags), 1},
};

void copy(std::uint8_t* to, const void* from, std::uint16_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    for (std::uint16_t i = 0; i < count; ++i)
        to[i] = bytes[i];
}

} // namespace

void write_launch_block(const LaunchFields& fields, Block& block) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(&fields);
    for (const Place& place : PLACES)
        copy(block + place.in_block, from + place.in_fields, place.bytes);
    // A count past the buffer (the struct filled by hand) is held to the bound, so the zone and
    // its mark never run past 0xCA.
    const std::uint16_t zone_chars =
        fields.zone_chars < ZONE_NAME_MAX_CHARS ? fields.zone_chars : ZONE_NAME_MAX_CHARS;
    if (zone_chars == 0)
        return;
    std::uint8_t* zone = block + in_block(ZONE_NAME_OFFSET);
    copy(zone, fields.zone_name, zone_chars);
    zone[zone_chars] = ZONE_END_MARK;
}

} // namespace resident
