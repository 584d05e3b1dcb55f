#include "resident/banner.h"

#include "resident/common_state.h"
#include "resident/screen.h"
#include "resident/text.h"
#include "resident/tones.h"

namespace resident {

namespace {

constexpr pc::FarAddress BIOS_VIDEO_MODE{0x0040, 0x0049};
constexpr pc::FarAddress BIOS_PAGE_LENGTH{0x0040, 0x004C};
constexpr pc::FarAddress BIOS_ACTIVE_PAGE{0x0040, 0x0062};
constexpr std::uint8_t MODE_80_COLUMN_GREY = 2;
constexpr std::uint8_t MODE_80_COLUMN_COLOUR = 3;
constexpr std::uint8_t LAST_COLUMN = BANNER_COLUMNS - 1;

bool flag_set(pc::Platform& p, const CommonState& s, std::uint8_t flag) {
    return (p.peek8(s.resident_flags_ref) & flag) != 0;
}

bool already_seen(pc::Platform& p, const CommonState& s, NoticeKind kind, std::uint32_t id) {
    if (kind == KIND_MAIL)
        return id == p.peek32(s.seen_mail_id_ref);
    if (kind == KIND_USER_NOTICE)
        return id == p.peek32(s.seen_notice_id_ref);
    return false;
}

// Sets banner_busy unless it is set already; true when this call now owns the banner. The test
// and the store are made with interrupts masked, so that no interrupt-time caller can come in
// between; the caller's interrupt state comes back afterwards.
bool claim_banner(pc::Platform& p, CommonState& s) {
    const bool interrupts_were_on = (p.registers().flags & pc::FLAG_INTERRUPT) != 0;
    p.disable_interrupts();
    const bool free = s.banner_busy == 0;
    if (free)
        s.banner_busy = 1;
    if (interrupts_were_on)
        p.enable_interrupts();
    return free;
}

void sound_notice_tones(pc::Platform& p) {
    play_tone(p, TONE_HIGH_HZ, TONE_MS);
    play_tone(p, TONE_LOW_HZ, TONE_MS);
    play_tone(p, TONE_HIGH_HZ, TONE_MS);
}

// Probes the adapter and moves screen_segment to the active page. Gives false when the colour
// adapter is not in an 80-column text mode, where no banner can be drawn.
bool choose_page(pc::Platform& p, CommonState& s, std::uint8_t& attribute) {
    probe_adapter(p, s);
    if (s.screen_segment == MONO_SEGMENT) {
        // The monochrome adapter has one page and is taken to be in its text mode.
        attribute = BANNER_ATTR_MONO;
        return true;
    }
    attribute = BANNER_ATTR_COLOUR;
    const std::uint8_t mode = p.peek8(BIOS_VIDEO_MODE);
    if (mode != MODE_80_COLUMN_GREY && mode != MODE_80_COLUMN_COLOUR)
        return false;
    const std::uint32_t page = p.peek8(BIOS_ACTIVE_PAGE);
    const std::uint32_t page_bytes = page * p.peek16(BIOS_PAGE_LENGTH);
    s.screen_segment = static_cast<std::uint16_t>(s.screen_segment + page_bytes / 16);
    return true;
}

// The text and one blank, NUL-terminated, in banner_buffer; gives the length n of that text.
std::uint16_t prepare_text(CommonState& s, const char* text) {
    std::uint16_t length = text_length(text);
    if (length > BANNER_MAX_TEXT)
        length = BANNER_MAX_TEXT;
    copy_bytes(s.banner_buffer, text, length);
    s.banner_buffer[length] = ' ';
    s.banner_buffer[length + 1] = '\0';
    return static_cast<std::uint16_t>(length + 1);
}

void save_top_row(pc::Platform& p, CommonState& s) {
    for (std::uint8_t k = 0; k < BANNER_COLUMNS; ++k) {
        const std::uint16_t cell =
            p.peek16(pc::FarAddress{s.screen_segment, cell_offset(BANNER_ROW, k)});
        s.saved_chars[k] = static_cast<std::uint8_t>(cell & 0xFF);
        s.saved_attrs[k] = static_cast<std::uint8_t>(cell >> 8);
    }
}

// Puts back the saved cell of the restore column, the one under the appended blank, and moves
// the restore column one to the left.
void restore_next_cell(pc::Platform& p, CommonState& s, std::int16_t& restore_column) {
    if (restore_column < 0)
        return;
    const auto column = static_cast<std::uint8_t>(restore_column);
    write_cell(p, s, BANNER_ROW, column, s.saved_chars[column], s.saved_attrs[column]);
    --restore_column;
}

// Scrolls the prepared text of n characters in from the right, one step per tick, pauses and
// scrolls it out to the left. The saved cells go back one per step from column 79 down, each
// in the step in which the appended blank covers it, so the row only ever shows text
// characters and its own cells.
void scroll_banner(pc::Platform& p, CommonState& s, std::uint16_t n, std::uint8_t attribute) {
    std::int16_t restore_column = LAST_COLUMN;
    for (std::uint16_t i = 0; i < BANNER_COLUMNS; ++i) {
        const std::uint16_t shown = i + 1 < n ? static_cast<std::uint16_t>(i + 1) : n;
        write_chars(p, s, BANNER_ROW, static_cast<std::uint8_t>(LAST_COLUMN - i), s.banner_buffer,
                    shown, attribute);
        if (i + 1 >= n)
            restore_next_cell(p, s, restore_column);
        wait_milliseconds(p, SCROLL_STEP_MS);
    }
    wait_milliseconds(p, BANNER_PAUSE_MS);
    for (std::uint16_t j = 1; j < n; ++j) {
        const std::uint16_t remaining = static_cast<std::uint16_t>(n - j);
        const std::uint16_t shown = remaining < BANNER_COLUMNS ? remaining : BANNER_COLUMNS;
        write_chars(p, s, BANNER_ROW, 0, s.banner_buffer + j, shown, attribute);
        if (remaining <= BANNER_COLUMNS)
            restore_next_cell(p, s, restore_column);
        wait_milliseconds(p, SCROLL_STEP_MS);
    }
}

} // namespace

void show_banner(pc::Platform& p, CommonState& s, const char* text, NoticeKind kind,
                 std::uint32_t id) {
    if (!flag_set(p, s, FLAG_ACTIVE))
        return;
    if (already_seen(p, s, kind, id))
        return;
    if (!claim_banner(p, s))
        return; // another banner is running: this notice is dropped
    // Each flag is read afresh: other programs may change them while the tones play.
    if (flag_set(p, s, FLAG_BEEP))
        sound_notice_tones(p);
    std::uint8_t attribute = 0;
    if (flag_set(p, s, FLAG_BANNER) && choose_page(p, s, attribute)) {
        const std::uint16_t n = prepare_text(s, text);
        save_top_row(p, s);
        scroll_banner(p, s, n, attribute);
    }
    s.banner_busy = 0;
}

} // namespace resident
