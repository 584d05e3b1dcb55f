// Which id a new mail takes. A watcher looks a mail up in the index by its id and takes the
// first entry that carries it, so two mails of one id would show the older one's sender for
// the newer one. A post without an id therefore takes one more than the largest id the mailbox
// knows, and a post with an id that an entry already carries is refused.
#pragma once

#include "center/mailbox_layout.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace center {

struct MailIdChoice {
    std::uint32_t mail_id = 0;
    // The index's last entry carries this id and no header names it: a post stopped before
    // its header slot left it, and the new entry takes its place.
    bool replaces_last_entry = false;
};

// `entries` are the index's entries within its count, `header_newest` the newest mail id of
// the header slot the post updates, `wanted` the id asked for. `describe` names the mail of an
// entry for a person (its sender), for the message of a refusal. Throws CenterError
// (ErrorKind::bad_input) for an id already there and for a next id past 32 bits.
MailIdChoice choose_mail_id(std::span<const IndexEntry> entries, std::uint32_t header_newest,
                            std::optional<std::uint32_t> wanted,
                            const std::function<std::string(const IndexEntry&)>& describe);

} // namespace center
