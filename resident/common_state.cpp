#include "resident/common_state.h"

#include "resident/text.h"

namespace resident {

void init_common(CommonState& s, std::uint16_t data_segment) {
    s.data_segment = data_segment;
    s.banner_busy = 0;
    s.screen_segment = 0;
    s.snow_avoidance = 0;
    for (std::uint8_t i = 0; i < MESSAGE_COUNT; ++i) {
        const char* text = MESSAGE_TEXTS[i];
        copy_bytes(s.message_storage + MESSAGE_STORAGE_OFFSETS.of[i], text,
                   static_cast<std::uint16_t>(text_length(text) + 1));
    }
}

void keep_launch_references(CommonState& s, const LaunchBlock& block) {
    s.resident_flags_ref = block.resident_flags_ref();
    s.seen_mail_id_ref = block.seen_mail_id_ref();
    s.seen_notice_id_ref = block.seen_notice_id_ref();
}

} // namespace resident
