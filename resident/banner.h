// The top-row banner: tones and a notice scrolled from right to left across the top text row,
// after which the row is exactly as it was. It is the one way a resident program speaks to the
// user; it runs at interrupt time and must be entered with interrupts enabled, since all its
// timing waits on the BIOS tick counter.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace resident {

struct CommonState;

using NoticeKind = std::int16_t;
constexpr NoticeKind KIND_MESSAGE = -1;     // a message table text; the id is 0 and not compared
constexpr NoticeKind KIND_MAIL = -2;        // compared with seen_mail_id
constexpr NoticeKind KIND_USER_NOTICE = -3; // compared with seen_notice_id

// The text, one appended blank and a NUL.
constexpr std::uint16_t BANNER_BUFFER_SIZE = 340;
constexpr std::uint16_t BANNER_MAX_TEXT = BANNER_BUFFER_SIZE - 2;
constexpr std::uint8_t BANNER_COLUMNS = 80;
constexpr std::uint8_t BANNER_ROW = 0;
constexpr std::uint8_t BANNER_ATTR_MONO = 0x78;
constexpr std::uint8_t BANNER_ATTR_COLOUR = 0x30; // black on cyan
constexpr std::uint16_t SCROLL_STEP_MS = 55;      // until the next tick
constexpr std::uint16_t BANNER_PAUSE_MS = 750;    // 13 ticks

// Shows a NUL-terminated text of at most BANNER_MAX_TEXT characters (longer texts are cut
// there) when the flags and the seen ids let it through and no other banner is running;
// otherwise the notice is dropped. The caller's text is only read.
void show_banner(pc::Platform& p, CommonState& s, const char* text, NoticeKind kind,
                 std::uint32_t id);

} // namespace resident
