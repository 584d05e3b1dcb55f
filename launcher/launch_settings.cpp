#include "launcher/launch_settings.h"

namespace launcher {

namespace {

void put16(LaunchBlockBytes& block, std::size_t at, std::uint16_t value) {
    block[at] = static_cast<std::uint8_t>(value);
    block[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(LaunchBlockBytes& block, std::size_t at, std::uint32_t value) {
    put16(block, at, static_cast<std::uint16_t>(value));
    put16(block, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// The zone may be up to 33 characters, ending in NUL; it never reaches past 0xCA.
constexpr std::size_t ZONE_FIELD_BYTES = 34;
constexpr std::uint8_t ZONE_END_MARK = 0x02;

} // namespace

std::optional<std::string> set_mailbox_path(LaunchSettings& settings, const std::string& path) {
    if (path.size() != MAILBOX_PATH_CHARS)
        return "the mailbox path must be exactly " + std::to_string(MAILBOX_PATH_CHARS) +
               " characters (like F:\\MAILBOX\\USER0001.MBX), not " + std::to_string(path.size());
    settings.mailbox_path.fill(0);
    for (std::size_t i = 0; i < path.size(); ++i)
        settings.mailbox_path[i] = static_cast<std::uint8_t>(path[i]);
    return std::nullopt;
}

LaunchBlockBytes build_launch_block(const LaunchSettings& settings) {
    LaunchBlockBytes block{};
    block[field::LAUNCH_MARKER] = settings.launch_marker;
    for (std::size_t i = 0; i < MAILBOX_PATH_FIELD_BYTES; ++i)
        block[field::MAILBOX_PATH + i] = settings.mailbox_path[i];
    put32(block, field::SEEN_MAIL_ID, settings.seen_mail_id);
    put32(block, field::SEEN_NOTICE_ID, settings.seen_notice_id);
    for (std::size_t i = 0; i < settings.zone_name.size() && i + 1 < ZONE_FIELD_BYTES; ++i)
        block[field::ZONE_NAME + i] = static_cast<std::uint8_t>(settings.zone_name[i]);
    // Ended by 0x02, as the launcher marks it; the watcher turns the mark into a NUL.
    if (!settings.zone_name.empty() && settings.zone_name.size() + 1 < ZONE_FIELD_BYTES)
        block[field::ZONE_NAME + settings.zone_name.size()] = ZONE_END_MARK;
    put16(block, field::FETCH_WORD, static_cast<std::uint16_t>(settings.fetch_word));
    for (std::size_t i = 0; i < HEX_ID_DIGITS; ++i) {
        block[field::CENTER_ID + i] = static_cast<std::uint8_t>(settings.center_id[i]);
        block[field::MAILBOX_ID + i] = static_cast<std::uint8_t>(settings.mailbox_id[i]);
    }
    block[field::RESIDENT_FLAGS] = settings.flags;
    for (const LaunchBytes& raw : settings.written_last)
        for (std::size_t i = 0; i < raw.bytes.size(); ++i)
            if (raw.psp_offset >= 0x80 && raw.psp_offset - 0x80u + i < LAUNCH_BLOCK_BYTES)
                block[raw.psp_offset - 0x80u + i] = raw.bytes[i];
    return block;
}

} // namespace launcher
