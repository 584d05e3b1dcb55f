#include "shrwatch/start_up.h"

#include "resident/banner.h"
#include "resident/dos_calls.h"
#include "resident/launch_block.h"
#include "resident/messages.h"
#include "resident/text.h"
#include "shrwatch/poll.h"
#include "shrwatch/scheduler.h"
#include "shrwatch/state.h"

namespace shrwatch {

namespace {

constexpr std::uint16_t PSP_MEMORY_TOP_OFFSET = 0x02;
constexpr std::uint16_t RESIDENT_RESERVE_PARAGRAPHS = RESIDENT_RESERVE / 16;

// Exit codes when SHRWATCH does not stay resident: the number of the message that says why.
constexpr std::uint8_t EXIT_DIRECT_RUN = resident::MSG_DIRECT_SHRWATCH;

void clear_bytes(void* object, std::uint16_t count) {
    auto* bytes = static_cast<unsigned char*>(object);
    for (std::uint16_t i = 0; i < count; ++i)
        bytes[i] = 0;
}

} // namespace

std::uint8_t install_resident(pc::Platform& p, std::uint16_t psp, std::uint16_t data_segment) {
    if (resident::dos_version(p).major < MIN_DOS_MAJOR)
        return resident::MSG_DOS_VERSION;

    pc::Registers& r = p.registers();
    SchedulerState& s = scheduler_state(p);
    s.own_stack = pc::FarAddress{r.ss, r.sp};
    s.own_data_segment = data_segment;
    s.own_extra_segment = r.es;
    std::uint16_t saved_es = r.es;
    s.own_dta = resident::dos_get_dta(p);
    s.indos_flag = resident::dos_indos_address(p);
    s.previous_idle_handler = resident::dos_get_vector(p, IDLE_VECTOR);
    s.previous_disk_handler = resident::dos_get_vector(p, DISK_VECTOR);
    s.previous_timer_handler = resident::dos_get_vector(p, TIMER_VECTOR);
    r.es = saved_es;
    s.own_psp = psp;
    s.tick_count = FIRST_TICK_COUNT;
    s.worker_busy = 0;
    s.in_disk = 0;
    const std::uint16_t cs = r.cs;
    resident::dos_set_vector(p, IDLE_VECTOR, pc::FarAddress{cs, IDLE_HANDLER_OFFSET});
    resident::dos_set_vector(p, DISK_VECTOR, pc::FarAddress{cs, DISK_HANDLER_OFFSET});
    resident::dos_set_vector(p, TIMER_VECTOR, pc::FarAddress{cs, TIMER_HANDLER_OFFSET});

    // The memory test: the end of the data area raised by the reserve must fit the block, which
    // is grown if need be. The end goes back down once it is known to fit.
    const std::uint16_t old_end = DATA_AREA_BYTES;
    const std::uint32_t raised_end = static_cast<std::uint32_t>(old_end) + RESIDENT_RESERVE;
    const std::uint32_t needed =
        static_cast<std::uint32_t>(data_segment - psp) + (raised_end + 15) / 16;
    const std::uint16_t block_paragraphs =
        static_cast<std::uint16_t>(p.peek16(pc::FarAddress{psp, PSP_MEMORY_TOP_OFFSET}) - psp);
    bool fits = raised_end <= 0xFFFFu;
    if (fits && needed > block_paragraphs)
        fits = resident::dos_resize_block(p, psp, static_cast<std::uint16_t>(needed)) == 0;
    if (!fits) {
        // The handlers must not stay in the vectors of memory that DOS is about to take back.
        unhook_vectors(p);
        return resident::MSG_NO_MEMORY;
    }

    const std::uint16_t paragraphs = static_cast<std::uint16_t>(
        (data_segment - psp) + (old_end + 15) / 16 + RESIDENT_RESERVE_PARAGRAPHS);
    resident::dos_keep_resident(p, paragraphs, 0);
    return INSTALLED;
}

void shr_start_up(pc::Platform& p, std::uint16_t psp, std::uint16_t data_segment) {
    ShrData& d = shr_data(p, data_segment);
    const resident::LaunchBlock block(psp);

    // The path first: the unload hook is written over its last four bytes below.
    resident::copy_far_bytes(p, d.mailbox_path_copy, block.field(resident::MAILBOX_PATH_OFFSET),
                             resident::MAILBOX_PATH_BYTES);
    d.mailbox_path_copy[resident::MAILBOX_PATH_BYTES] = '\0';
    block.write_resident_marker(p);
    block.set_active(p);
    resident::keep_launch_references(d.common, block);

    if (block.launch_marker(p) != 1) {
        resident::print_message(p, d.common, resident::MSG_DIRECT_SHRWATCH);
        resident::dos_terminate(p, EXIT_DIRECT_RUN);
        return;
    }
    block.write_unload_hook(p, pc::FarAddress{p.registers().cs, SHR_UNLOAD_OFFSET});
    resident::print_message(p, d.common, resident::MSG_ACTIVE);

    std::uint8_t outcome = install_resident(p, psp, data_segment);
    if (outcome == INSTALLED)
        return;
    resident::show_banner(p, d.common, resident::message_text(d.common, outcome),
                          resident::KIND_MESSAGE, 0);
    resident::dos_terminate(p, outcome);
}

pc::Return shr_entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const std::uint16_t psp = r.ds;
    const std::uint16_t data_segment = r.ss;
    // Small model: DS is the data segment that holds the stack.
    r.ds = data_segment;
    ShrData& d = shr_data(p, data_segment);
    clear_bytes(&d, sizeof d);
    clear_bytes(&scheduler_state(p), sizeof(SchedulerState));
    resident::init_common(d.common, data_segment);
    init_poll_state(d.poll);
    shr_start_up(p, psp, data_segment);
    return pc::Return::normal;
}

} // namespace shrwatch
