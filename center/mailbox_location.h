// Where a mailbox lies on the host folder that stands for its drive.
#pragma once

#include "center/mailbox_path.h"

#include <filesystem>
#include <string_view>

namespace center {

struct MailboxLocation {
    std::filesystem::path alert_dir; // holds SYSALRT.DAT
    std::filesystem::path user_dir;  // holds MSGS.DAT and MSGS.IDX
    std::filesystem::path messages_file;
    std::filesystem::path index_file;
    std::filesystem::path alert_file;
};

// The host entry for a DOS name inside `dir`. DOS matches names without regard to case, so an
// entry already there in another case is the one meant (an exact match wins over others);
// a name not there yet is the DOS name itself, in upper case as DOS shows it.
std::filesystem::path host_entry(const std::filesystem::path& dir, std::string_view dos_name);

MailboxLocation locate_mailbox(const std::filesystem::path& drive_root, const MailboxPath& path);

} // namespace center
