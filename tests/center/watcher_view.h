// The mailbox files read the way a watcher reads them, for the tests that check what a watcher
// polling at some moment would find: the header's newest mail and the sender its lookup gives,
// and the notice.
#pragma once

#include "center/mailbox_location.h"

#include <cstdint>
#include <optional>
#include <string>

namespace center_test {

struct WatcherView {
    std::optional<std::uint32_t> newest_mail_id; // the highest tagged slot's
    std::optional<std::string> sender;           // what the lookup of that id gives
    std::optional<std::uint32_t> notice_id;
    std::optional<std::string> notice_text;
};

// The sender that a watcher's lookup of `mail_id` gives: the index searched in blocks of 10
// entries from the count's end backwards, each from its start; "(sender field cut short)"
// where the record ends early; nothing when no entry yields the mail.
std::optional<std::string> find_sender(const center::MailboxLocation& where, std::uint32_t mail_id);

WatcherView look_as_watcher(const center::MailboxLocation& where);

} // namespace center_test
