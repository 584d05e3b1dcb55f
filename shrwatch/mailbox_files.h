// Reading the mailbox files: MSGS.DAT and MSGS.IDX in the user's directory, SYSALRT.DAT in the
// directory above it. Each operation opens what it needs, closes it again on every path, and
// returns 0, ERR_EMPTY_READ, ERR_NO_ENTRY or the DOS error of a failed open, seek or read.
// Nothing a read did not deliver is used: a number cut short fails its read with
// ERR_EMPTY_READ, a header slot cut short counts as untagged, and a name or text ends with the
// bytes read.
#pragma once

#include "pc/platform.h"
#include "shrwatch/state.h"

#include <cstdint>

namespace shrwatch {

constexpr std::uint16_t ERR_EMPTY_READ = 1;
constexpr std::uint16_t ERR_NO_ENTRY = 518;
constexpr std::uint16_t OPEN_TRIES = 3;
// Read access, sharing mode deny-none: the mail center keeps writing while we read.
constexpr std::uint8_t OPEN_MODE_READ_SHARED = 0x40;

std::uint16_t open_mailbox_file(pc::Platform& p, ShrData& d, const char* file_name);
std::uint16_t read_mailbox_header(pc::Platform& p, ShrData& d, HeaderEntry& entry,
                                  std::uint32_t& notice_id);
std::uint16_t find_mail_sender(pc::Platform& p, ShrData& d, char* text, std::uint32_t mail_id);
std::uint16_t read_notice_text(pc::Platform& p, ShrData& d, char* text);

} // namespace shrwatch
