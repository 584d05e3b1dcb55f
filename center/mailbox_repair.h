// Rebuilding a damaged mailbox from what can be read of it. It keeps every mail whose index
// entry is complete and within the count, whose record is whole and whose id no entry kept
// before it carries (a watcher never reads past the first), with its id and its record where
// it is; the header's newest mail id and the notice id stay as they are, so a
// watcher sees no change for what it has already read, and the next post follows on.
//
// A file is rebuilt whole beside the old one and renamed over it, so that a watcher reading at
// any moment finds the old file or the new one. The pieces go in the store's order: the notice
// file, then the index, MSGS.DAT last, as its header is what sends a reader on to the others;
// each is flushed, and named in its directory on the disk, before the next.
#pragma once

#include "center/mailbox_layout.h"
#include "center/mailbox_store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace center {

struct DroppedMail {
    std::size_t entry = 0; // its number in the index as it was
    IndexEntry index_entry;
    std::string why;
};

struct MailboxRepair {
    std::vector<std::string> damage;    // "MSGS.IDX: what is wrong", one line each
    std::vector<DroppedMail> dropped;   // in the index's order
    std::size_t entries_not_held = 0;   // counted in but not in the file: their ids are lost
    std::vector<IndexEntry> kept;       // in the index's order
    std::vector<std::string> rewritten; // the files written, in the order written
    std::uint32_t newest_mail_id = 0;   // as the header names it now
    std::uint32_t notice_id = 0;

    bool whole() const { return rewritten.empty(); }
};

// Rewrites only what is damaged; a whole mailbox is left as it is. CenterError (io) when the
// mailbox's directories are not there or a file cannot be read or written.
MailboxRepair repair_mailbox(const MailboxStore& store);

} // namespace center
