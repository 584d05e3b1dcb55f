// The state of the launch contract and the banner notifier. Each program keeps one of these in
// its own data segment; zero-filled means "as loaded", apart from the message texts, which
// init_common fills as loading the initialised data would.
#pragma once

#include "pc/platform.h"
#include "resident/banner.h"
#include "resident/launch_block.h"
#include "resident/messages.h"

#include <cstdint>

namespace resident {

struct CommonState {
    // The program's data segment, for DOS calls that take DS:DX.
    std::uint16_t data_segment;
    // Far references into the program's own launch block, kept by start-up.
    pc::FarAddress resident_flags_ref, seen_mail_id_ref, seen_notice_id_ref;

    // Banner: busy from the gate on re-entry until the banner is over.
    std::uint16_t banner_busy;
    char banner_buffer[BANNER_BUFFER_SIZE];
    std::uint8_t saved_chars[BANNER_COLUMNS];
    std::uint8_t saved_attrs[BANNER_COLUMNS];

    // Screen access, set by probe_adapter at the start of every banner.
    std::uint16_t screen_segment;
    std::uint16_t snow_avoidance;

    // The message texts, writable because print_message "$"-terminates them for DOS.
    char message_storage[MESSAGE_STORAGE_BYTES];
};

// Called once by start-up: fills the message texts, clears the banner state and keeps the
// data segment. The launch block references stay zero until keep_launch_references.
void init_common(CommonState& s, std::uint16_t data_segment);

// Keeps far references to the flags byte and the seen ids of the program's own launch block.
void keep_launch_references(CommonState& s, const LaunchBlock& block);

} // namespace resident
