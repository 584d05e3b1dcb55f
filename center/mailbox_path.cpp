#include "center/mailbox_path.h"

#include "center/center_error.h"
#include "center/cp437_text.h"

#include <algorithm>

namespace center {

namespace {

constexpr std::string_view DOS_NAME_PUNCTUATION = "!#$%&'()-@^_`{}~";
constexpr std::string_view SHAPE_HINT =
    " (10 characters naming the directory that holds SYSALRT.DAT, such as F:\\MAILBOX, then a "
    "backslash and a 12-character user directory name, such as \\USER0001.MBX)";

bool is_name_char(char c) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    return letter || digit || DOS_NAME_PUNCTUATION.find(c) != std::string_view::npos;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

[[noreturn]] void refuse(std::string_view path, const std::string& problem) {
    throw CenterError(ErrorKind::bad_input,
                      "mailbox path \"" + cp437_for_display(path) + "\" " + problem);
}

} // namespace

bool is_dos_name(std::string_view name) {
    auto dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) {
        return false;
    }
    if (dot != std::string_view::npos && extension.empty()) {
        return false;
    }
    return std::all_of(base.begin(), base.end(), is_name_char) &&
           std::all_of(extension.begin(), extension.end(), is_name_char);
}

MailboxPath parse_mailbox_path(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F) {
            refuse(text, "has a character that is not printable ASCII at position " +
                             std::to_string(i + 1) + "; DOS names here are ASCII");
        }
    }
    if (text.size() != MAILBOX_PATH_LEN) {
        refuse(text, "has " + std::to_string(text.size()) + " characters; it must have exactly " +
                         std::to_string(MAILBOX_PATH_LEN) + std::string(SHAPE_HINT));
    }
    bool drive_letter = (upper(text[0]) >= 'A' && upper(text[0]) <= 'Z');
    if (!drive_letter || text[1] != ':' || text[2] != '\\') {
        refuse(text, "must begin with a drive letter, a colon and a backslash, such as F:\\");
    }
    if (text[ALERT_DIR_LEN] != '\\') {
        refuse(text, "must have a backslash as character " + std::to_string(ALERT_DIR_LEN + 1) +
                         ", before the user directory name" + std::string(SHAPE_HINT));
    }

    MailboxPath path;
    path.text.resize(text.size());
    std::transform(text.begin(), text.end(), path.text.begin(), upper);
    path.drive = path.text[0];

    // The directory part after "X:\" may name nested directories, each a DOS name.
    std::string_view dirs = std::string_view(path.text).substr(3, ALERT_DIR_LEN - 3);
    for (std::size_t start = 0; start <= dirs.size();) {
        auto end = std::min(dirs.find('\\', start), dirs.size());
        std::string_view name = dirs.substr(start, end - start);
        if (name.empty()) {
            refuse(text, "has an empty directory name (two backslashes in a row, or one ending "
                         "the first 10 characters)");
        }
        if (!is_dos_name(name)) {
            refuse(text, "names directory \"" + std::string(name) +
                             "\", which is not a DOS name (1 to 8 letters, digits or "
                             "!#$%&'()-@^_`{}~, optionally a dot and 1 to 3 more)");
        }
        path.alert_dirs.emplace_back(name);
        start = end + 1;
    }

    path.user_dir = path.text.substr(ALERT_DIR_LEN + 1);
    if (!is_dos_name(path.user_dir)) {
        refuse(text, "names user directory \"" + path.user_dir +
                         "\", which is not a DOS name of 8 characters, a dot and 3 characters");
    }
    return path;
}

} // namespace center
