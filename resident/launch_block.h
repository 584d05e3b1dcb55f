// The launch block: the 128 bytes at offsets 0x80..0xFF of the program's own PSP, which the
// launcher fills before start-up and which stays the program's window to the other programs of
// the mail system while it is resident. The view holds only the PSP segment; every read and
// write goes through the platform, because other programs share these bytes.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace resident {

// The block's place in the PSP: the command-tail area, which DOS copies at start-up.
constexpr std::uint16_t LAUNCH_BLOCK_OFFSET = 0x80;
constexpr std::uint16_t LAUNCH_BLOCK_BYTES = 128;

// Offsets inside the PSP.
constexpr std::uint16_t LAUNCH_MARKER_OFFSET = 0x83;
constexpr std::uint16_t MAILBOX_PATH_OFFSET = 0x8B;
constexpr std::uint16_t MAILBOX_PATH_BYTES = 24;
constexpr std::uint16_t UNLOAD_HOOK_OFFSET = 0x9F;         // the routine's offset word
constexpr std::uint16_t UNLOAD_HOOK_SEGMENT_OFFSET = 0xA1; // then its segment word
constexpr std::uint16_t ZONE_NAME_OFFSET = 0xA9;
constexpr std::uint16_t SEEN_MAIL_ID_OFFSET = 0xAE;
constexpr std::uint16_t SEEN_NOTICE_ID_OFFSET = 0xB2;
constexpr std::uint16_t FETCH_WORD_OFFSET = 0xDE;
constexpr std::uint16_t CENTER_ID_OFFSET = 0xE1;
constexpr std::uint16_t MAILBOX_ID_OFFSET = 0xEB;
constexpr std::uint16_t RESIDENT_MARKER_OFFSET = 0xF9;
constexpr std::uint16_t RESIDENT_FLAGS_OFFSET = 0xFD;

// The mailbox path is cut at fixed places, never at a NUL, so it is always exactly this long:
// the first 10 characters name the folder of SYSALRT.DAT, the last 13 (a backslash first) the
// user's folder beneath it. The field's 24th byte is not part of any file path.
constexpr std::uint16_t MAILBOX_PATH_LEN = 23;
constexpr std::uint16_t USER_DIR_LEN = 13;

// The center and mailbox ids: eight ASCII hex digits each, most significant first, no end.
constexpr std::uint16_t HEX_ID_DIGITS = 8;

// The zone is an NBP name part, so NBP's 32 characters bound it; the launcher ends it with a
// mark that TLKWATCH turns into its NUL, so it never runs past 0xCA.
constexpr std::uint16_t ZONE_NAME_MAX_CHARS = 32;
constexpr std::uint8_t ZONE_END_MARK = 0x02;

// A zone longer than this lies, with its end mark, on the seen ids. The watcher takes the zone
// out at start-up, before any notice; so once it is resident the launcher puts back the seen ids
// it meant to hand over.
constexpr std::uint16_t ZONE_CHARS_BEFORE_SEEN_IDS = SEEN_MAIL_ID_OFFSET - ZONE_NAME_OFFSET - 1;
constexpr bool zone_lies_on_seen_ids(std::uint16_t zone_chars) {
    return zone_chars > ZONE_CHARS_BEFORE_SEEN_IDS;
}

// The value of the launch marker when the launcher started the program.
constexpr std::uint8_t STARTED_BY_LAUNCHER = 1;

// The marker by which other programs recognise a resident copy: four bytes, no terminator (the
// byte after it is the flags byte).
inline constexpr char RESIDENT_MARKER[] = {'R', 'A', 'Z', 'O'};
constexpr std::uint16_t RESIDENT_MARKER_BYTES = 4;

// Bits of the flags byte, which other programs may change at any time.
constexpr std::uint8_t FLAG_ACTIVE = 0x01;
constexpr std::uint8_t FLAG_BEEP = 0x02;
constexpr std::uint8_t FLAG_BANNER = 0x04;

class LaunchBlock {
public:
    explicit constexpr LaunchBlock(std::uint16_t psp_segment) : psp_segment_(psp_segment) {}

    constexpr std::uint16_t psp_segment() const { return psp_segment_; }
    constexpr pc::FarAddress field(std::uint16_t psp_offset) const {
        return pc::FarAddress{psp_segment_, psp_offset};
    }

    std::uint8_t launch_marker(pc::Platform& p) const;
    void write_resident_marker(pc::Platform& p) const;
    // Sets FLAG_ACTIVE; the other bits keep what the launcher or others put there.
    void set_active(pc::Platform& p) const;
    void write_unload_hook(pc::Platform& p, pc::FarAddress routine) const;

    // Far references kept for interrupt time, when the current PSP may be another program's.
    constexpr pc::FarAddress resident_flags_ref() const { return field(RESIDENT_FLAGS_OFFSET); }
    constexpr pc::FarAddress seen_mail_id_ref() const { return field(SEEN_MAIL_ID_OFFSET); }
    constexpr pc::FarAddress seen_notice_id_ref() const { return field(SEEN_NOTICE_ID_OFFSET); }

private:
    std::uint16_t psp_segment_;
};

} // namespace resident
