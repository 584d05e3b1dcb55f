#include "center/mailbox_location.h"

#include "center/mailbox_layout.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace center {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return fold(x) == fold(y); });
}

} // namespace

std::filesystem::path host_entry(const std::filesystem::path& dir, std::string_view dos_name) {
    std::filesystem::path exact = dir / std::string(dos_name);
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) {
        return exact;
    }
    // Of several entries differing only in case, take the first by name, so that every run
    // (and every tool) settles on the same one.
    std::optional<std::string> found;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (same_ignoring_case(name, dos_name) && (!found || name < *found)) {
            found = name;
        }
    }
    return found ? dir / *found : exact;
}

MailboxLocation locate_mailbox(const std::filesystem::path& drive_root, const MailboxPath& path) {
    MailboxLocation location;
    location.alert_dir = drive_root;
    for (const auto& name : path.alert_dirs) {
        location.alert_dir = host_entry(location.alert_dir, name);
    }
    location.user_dir = host_entry(location.alert_dir, path.user_dir);
    location.messages_file = host_entry(location.user_dir, MESSAGES_FILE_NAME);
    location.index_file = host_entry(location.user_dir, INDEX_FILE_NAME);
    location.alert_file = host_entry(location.alert_dir, ALERT_FILE_NAME);
    return location;
}

} // namespace center
