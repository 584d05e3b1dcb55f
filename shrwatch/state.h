// SHRWATCH's memory: the scheduler's state at the start of its code segment, where the
// interrupt handlers find it through CS whatever the interrupted program left in DS, and the
// rest of its state in its data segment, reached as near data. The data segment ends in the
// program's own stack.
#pragma once

#include "pc/platform.h"
#include "resident/common_state.h"
#include "resident/launch_block.h"

#include <cstddef>
#include <cstdint>

namespace shrwatch {

// --- the interrupt vectors SHRWATCH hooks or borrows ---------------------------------------

constexpr std::uint8_t TIMER_VECTOR = 0x08;
constexpr std::uint8_t DISK_VECTOR = 0x13;
constexpr std::uint8_t BREAK_VECTOR = 0x23;
constexpr std::uint8_t CRITICAL_VECTOR = 0x24;
constexpr std::uint8_t IDLE_VECTOR = 0x28;

// --- mailbox files -------------------------------------------------------------------------

using resident::MAILBOX_PATH_LEN;
using resident::USER_DIR_LEN;
constexpr std::uint16_t PATH_BUFFER_BYTES = 33;
constexpr std::uint16_t HEADER_SLOTS = 32;
constexpr std::uint16_t HEADER_SLOT_BYTES = 12;
constexpr std::uint16_t HEADER_TABLE_BYTES = HEADER_SLOTS * HEADER_SLOT_BYTES; // 384
constexpr std::uint16_t INDEX_BLOCK_ENTRIES = 10;
constexpr std::uint16_t INDEX_ENTRY_BYTES = 8;
constexpr std::uint16_t TEXT_BUFFER_BYTES = 340;

// One header slot of MSGS.DAT, in host order once converted.
struct HeaderEntry {
    std::uint32_t tag;
    std::uint16_t watch_word;
    std::uint16_t aux_word;
    std::uint32_t newest_mail_id;
};
static_assert(sizeof(HeaderEntry) == HEADER_SLOT_BYTES);

// --- poll cycle ----------------------------------------------------------------------------

struct PollState {
    HeaderEntry current_entry;
    std::uint32_t current_notice_id;
    std::uint16_t first_poll_done;
    std::uint16_t remembered_watch_word;
    std::uint32_t remembered_mail_id;
    std::uint32_t remembered_notice_id;
    std::uint16_t last_error;
    std::uint16_t error_banner_armed;
    std::uint16_t mail_failed;
};

// --- the data segment ----------------------------------------------------------------------

struct ShrData {
    resident::CommonState common;
    char mailbox_path_copy[MAILBOX_PATH_LEN + 2]; // the 24 bytes of the launch block and a NUL
    char path_buffer[PATH_BUFFER_BYTES];
    std::uint8_t header_table[HEADER_TABLE_BYTES];
    std::uint8_t index_block[INDEX_BLOCK_ENTRIES * INDEX_ENTRY_BYTES];
    std::uint8_t index_count_word[2];
    char text_buffer[TEXT_BUFFER_BYTES];
    std::uint16_t file_handle;
    PollState poll;
};

constexpr std::uint16_t STACK_BYTES = 2048;
constexpr std::uint16_t round_to_paragraph(std::size_t bytes) {
    return static_cast<std::uint16_t>((bytes + 15) / 16 * 16);
}
// The stack lies above the data; the end of the data area is the end of the stack.
constexpr std::uint16_t DATA_AREA_BYTES = round_to_paragraph(sizeof(ShrData)) + STACK_BYTES;

// --- the code segment ----------------------------------------------------------------------

struct SchedulerState {
    std::int16_t tick_count;
    std::uint8_t worker_busy;
    std::uint8_t in_disk;
    pc::FarAddress own_stack;
    std::uint16_t own_data_segment;
    std::uint16_t own_extra_segment;
    pc::FarAddress own_dta;
    std::uint16_t own_psp;
    pc::FarAddress indos_flag;
    pc::FarAddress previous_timer_handler;
    pc::FarAddress previous_disk_handler;
    pc::FarAddress previous_idle_handler;
    pc::FarAddress interrupted_stack;
    std::uint16_t interrupted_psp;
    pc::FarAddress interrupted_dta;
    pc::FarAddress saved_break_handler;
    pc::FarAddress saved_critical_handler;
};

// Where the routines lie in the code segment; the scheduler's state comes first.
constexpr std::uint16_t SCHEDULER_STATE_OFFSET = 0x0000;
constexpr std::uint16_t ENTRY_OFFSET = 0x0100;
constexpr std::uint16_t TIMER_HANDLER_OFFSET = 0x0200;
constexpr std::uint16_t IDLE_HANDLER_OFFSET = 0x0280;
constexpr std::uint16_t DISK_HANDLER_OFFSET = 0x0300;
constexpr std::uint16_t IGNORE_BREAK_OFFSET = 0x0380;
constexpr std::uint16_t FAIL_CRITICAL_OFFSET = 0x0390;
constexpr std::uint16_t SHR_UNLOAD_OFFSET = 0x0400;
constexpr std::uint16_t CODE_BYTES = 0x0600;
static_assert(sizeof(SchedulerState) <= ENTRY_OFFSET);

// The scheduler state of the running routine's own copy, through CS.
inline SchedulerState& scheduler_state(pc::Platform& p) {
    auto* code = static_cast<unsigned char*>(p.near_data(p.registers().cs));
    return *reinterpret_cast<SchedulerState*>(code + SCHEDULER_STATE_OFFSET);
}

inline ShrData& shr_data(pc::Platform& p, std::uint16_t data_segment) {
    return *static_cast<ShrData*>(p.near_data(data_segment));
}

} // namespace shrwatch
