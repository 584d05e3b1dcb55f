// The mail center's mailbox store: it keeps one user's mailbox on the host folder that stands
// for a network drive, in the three files the watchers read (see mailbox_layout.h).
//
// A watcher may look at the files at any moment, even between two writes of one update, so
// every update is split into pieces written in an order that never lets a header point at
// something not yet there: data first, then what points at it, the header slot last.
// Each piece is one write call on a file opened for it and closed after it, and is flushed to
// the disk before the next piece is written, so that after a power loss too nothing on the disk
// points at what is not there, and an update that has returned is on the disk.
//
// Errors are thrown as CenterError: ErrorKind::bad_input for a path, name, text or id that
// cannot be stored (nothing is written then), ErrorKind::io for a file that cannot be read or
// written, ErrorKind::damaged for one too damaged to build on (repair_mailbox rebuilds it).
#pragma once

#include "center/host_file.h"
#include "center/mailbox_location.h"
#include "center/mailbox_path.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace center {

struct MailDraft {
    std::string sender;                   // UTF-8; at most 33 characters
    std::optional<std::uint32_t> mail_id; // when empty, the largest id there + 1
    std::string subject;                  // UTF-8; at most 255 characters; may be empty
};

struct PostedMail {
    std::uint32_t mail_id = 0;
    std::uint32_t record_offset = 0; // where its record begins in MSGS.DAT
    std::size_t header_slot = 0;     // the header slot that now names it
    std::uint16_t watch_word = 0;    // that slot's new watch_word
};

// Which files create() wrote; a file that was there already is kept as it is.
struct CreatedFiles {
    bool messages_file = false;
    bool index_file = false;
    bool alert_file = false;
};

// The pieces of an update, in the order they are written.
enum class WriteStep : std::uint8_t {
    alert_file_created,    // SYSALRT.DAT, notice id 0 and an empty text
    index_file_created,    // MSGS.IDX, count 0
    messages_file_created, // MSGS.DAT, slot 0 tagged; last, as it leads a reader to the others
    message_record,        // the new record appended to MSGS.DAT
    index_entry,           // its entry at 512 + 8 * count in MSGS.IDX (or over the last entry,
                           // where a post cut short left one of the same id)
    index_count,           // the count that takes the entry in (not over a counted entry)
    header_slot,           // newest_mail_id and a changed watch_word: now readers see the mail
    notice_text,           // the text of SYSALRT.DAT
    notice_id,             // its notice_id: now readers see the notice
};

class MailboxStore {
public:
    // Called after each piece is written and flushed; tests look at the files there.
    using StepHook = std::function<void(WriteStep)>;

    // `drive_root` is the host folder standing for the path's drive; it must exist.
    MailboxStore(std::filesystem::path drive_root, std::string_view mailbox_path);

    const MailboxPath& mailbox_path() const { return path_; }
    const std::filesystem::path& drive_root() const { return drive_root_; }
    MailboxLocation location() const;

    void set_step_hook(StepHook hook) { step_hook_ = std::move(hook); }
    // Where the updates' writes and flushes go: the host's files unless a test says otherwise.
    void set_file_layer(FileLayer& files) { files_ = &files; }
    FileLayer& files() const { return *files_; }

    // Makes the directories and whichever of the three files are missing.
    CreatedFiles create() const;

    // Appends a mail and makes it the newest one in the highest tagged header slot (slot 0,
    // tagged now, if the file has none). An index whose count is negative or beyond the
    // entries it holds, or a MSGS.DAT too short for its header table, is damaged: nothing is
    // written then. An id that an index entry carries already is refused (a watcher would
    // announce the new mail with that one's sender), as is a next id past 32 bits.
    PostedMail post_mail(const MailDraft& draft) const;

    // Replaces the new-user notice; `notice_id` defaults to the current one + 1.
    std::uint32_t post_notice(std::string_view text,
                              std::optional<std::uint32_t> notice_id = std::nullopt) const;

private:
    void step(WriteStep done) const;

    std::filesystem::path drive_root_;
    MailboxPath path_;
    StepHook step_hook_;
    FileLayer* files_ = &host_files();
};

} // namespace center
