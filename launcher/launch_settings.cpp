#include "launcher/launch_settings.h"

#include <algorithm>

namespace launcher {

wire::Result<void, std::string> set_mailbox_path(LaunchSettings& settings,
                                                 const std::string& path) {
    if (path.size() != resident::MAILBOX_PATH_LEN)
        return "the mailbox path must be exactly " + std::to_string(resident::MAILBOX_PATH_LEN) +
               " characters (like F:\\MAILBOX\\USER0001.MBX), not " + std::to_string(path.size());
    settings.mailbox_path.fill(0);
    std::copy(path.begin(), path.end(), settings.mailbox_path.begin());
    return {};
}

LaunchBlockBytes build_launch_block(const LaunchSettings& settings) {
    resident::LaunchFields fields;
    fields.launch_marker = settings.launch_marker;
    std::copy(settings.mailbox_path.begin(), settings.mailbox_path.end(), fields.mailbox_path);
    fields.flags = settings.flags;
    fields.seen_mail_id = settings.seen_mail_id;
    fields.seen_notice_id = settings.seen_notice_id;
    const std::size_t zone_chars =
        std::min<std::size_t>(settings.zone_name.size(), resident::ZONE_NAME_MAX_CHARS);
    resident::set_zone_name(fields, settings.zone_name.data(),
                            static_cast<std::uint16_t>(zone_chars));
    fields.fetch_word = settings.fetch_word;
    std::copy(settings.center_id.begin(), settings.center_id.end(), fields.center_id);
    std::copy(settings.mailbox_id.begin(), settings.mailbox_id.end(), fields.mailbox_id);

    std::uint8_t block[LAUNCH_BLOCK_BYTES] = {};
    resident::write_launch_block(fields, block);
    for (const LaunchBytes& raw : settings.written_last)
        for (std::size_t i = 0; i < raw.bytes.size(); ++i)
            if (raw.psp_offset >= resident::LAUNCH_BLOCK_OFFSET &&
                raw.psp_offset - resident::LAUNCH_BLOCK_OFFSET + i < LAUNCH_BLOCK_BYTES)
                block[raw.psp_offset - resident::LAUNCH_BLOCK_OFFSET + i] = raw.bytes[i];
    LaunchBlockBytes bytes;
    std::copy(std::begin(block), std::end(block), bytes.begin());
    return bytes;
}

} // namespace launcher
