// The values of rizor's machine and launch-block options that are neither plain numbers nor
// durations: the start time of day, the raw mailbox path bytes, and the DOS version.
#pragma once

#include "apps/tool/in_quotes.h"
#include "machine/bios.h"
#include "resident/launch_block.h"
#include "wire/result.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace rizor {

// --clock: H:MM:SS or HH:MM:SS, from 0:00:00 to 23:59:59.
wire::Result<machine::TimeOfDay, std::string> parse_clock(std::string_view text);

// --mailbox-bytes: the launch block's mailbox path field exactly as it is to be stored,
// written as 2 hex digits a byte (either case, no 0x, no blanks), first byte first. Any byte
// goes, so a missing terminator or a stray code can be tried.
using MailboxBytes = std::array<std::uint8_t, resident::MAILBOX_PATH_BYTES>;
wire::Result<MailboxBytes, std::string> parse_mailbox_bytes(std::string_view text);

// --dos-version: X.Y as DOS reports it (INT 21h function 30h), the minor number counting
// hundredths: "3.3" and "3.30" are both 3 and 30, "6.22" is 6 and 22, "5" alone is 5.00.
struct DosVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    friend bool operator==(DosVersion, DosVersion) = default;
};
wire::Result<DosVersion, std::string> parse_dos_version(std::string_view text);

} // namespace rizor
