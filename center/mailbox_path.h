// The mailbox path as the launch block carries it, e.g. F:\MAILBOX\USER0001.MBX. The watchers
// cut it at fixed places, never at a NUL, so it must be exactly 23 characters: the first 10
// name the directory holding SYSALRT.DAT, the last 13 a backslash and the user's directory.
#pragma once

#include "resident/launch_block.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace center {

using resident::MAILBOX_PATH_LEN;
using resident::USER_DIR_LEN;
constexpr std::size_t ALERT_DIR_LEN = MAILBOX_PATH_LEN - USER_DIR_LEN;
constexpr std::string_view DEFAULT_MAILBOX_PATH = "F:\\MAILBOX\\USER0001.MBX";

struct MailboxPath {
    std::string text;                    // all 23 characters, letters in upper case
    char drive = 'F';                    // upper case
    std::vector<std::string> alert_dirs; // from the drive's root down to the SYSALRT.DAT folder
    std::string user_dir;                // the user's directory, inside the last of alert_dirs
};

// Checks the shape and splits the path; throws CenterError (ErrorKind::bad_input) with a
// message naming what does not fit. Letters may come in either case: DOS shows them upper case.
MailboxPath parse_mailbox_path(std::string_view text);

// A single DOS file or directory name: 1 to 8 characters, optionally a dot and 1 to 3 more,
// of letters, digits and the punctuation DOS allows in names.
bool is_dos_name(std::string_view name);

} // namespace center
