#include "center/mailbox_store.h"

#include "center/center_error.h"
#include "center/cp437_text.h"
#include "center/host_file.h"
#include "center/mail_id_choice.h"
#include "center/mailbox_damage.h"
#include "center/mailbox_layout.h"
#include "wire/big_endian.h"

#include <algorithm>
#include <limits>
#include <span>
#include <system_error>
#include <vector>

namespace center {

namespace {

void put_bytes(std::span<std::uint8_t> out, std::size_t offset,
               std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A length byte and the characters; the caller has checked that they fit the field.
void put_counted(std::span<std::uint8_t> out, std::size_t offset, std::string_view text) {
    out[offset] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

std::vector<std::uint8_t> new_messages_file() {
    std::vector<std::uint8_t> bytes(HEADER_TABLE_END, 0);
    put_bytes(bytes, header_slot_offset(0), encode_header_slot(HeaderSlot{HEADER_TAG}));
    return bytes;
}

std::vector<std::uint8_t> message_record(std::uint32_t mail_id, std::string_view sender,
                                         std::string_view subject) {
    std::vector<std::uint8_t> record(RECORD_FIXED_SIZE + subject.size(), 0);
    put_bytes(record, RECORD_MAIL_ID, wire::be32_bytes(mail_id));
    put_bytes(record, RECORD_LENGTH, wire::be32_bytes(static_cast<std::uint32_t>(record.size())));
    put_counted(record, RECORD_SENDER, sender);
    put_counted(record, RECORD_SUBJECT, subject);
    return record;
}

// The whole text field, padded with zero, so no characters of an older text stay behind it.
std::vector<std::uint8_t> notice_text_field(std::string_view text) {
    std::vector<std::uint8_t> field(1 + NOTICE_TEXT_MAX_CHARS, 0);
    put_counted(field, 0, text);
    return field;
}

[[noreturn]] void refuse_damaged(const std::filesystem::path& file, const std::string& problem) {
    throw CenterError(ErrorKind::damaged,
                      file.string() + " is damaged: " + problem + "; the store will not add to it");
}

FileStart read_mailbox_start(const std::filesystem::path& file, std::size_t count) {
    auto start = read_file_start(file, count);
    if (!start) {
        throw CenterError(ErrorKind::io, "no " + file.filename().string() + " at " + file.string() +
                                             "; create the mailbox first");
    }
    return std::move(*start);
}

void require_directory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        throw CenterError(ErrorKind::io,
                          "no mailbox directory " + dir.string() + "; create the mailbox first");
    }
}

// True when the directory was made now.
bool make_directory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) {
        return false;
    }
    if (std::filesystem::exists(dir, ec)) {
        throw CenterError(ErrorKind::io, dir.string() + " exists and is not a directory");
    }
    if (!std::filesystem::create_directory(dir, ec) && ec) {
        throw CenterError(ErrorKind::io,
                          "cannot create directory " + dir.string() + ": " + ec.message());
    }
    return true;
}

std::uint32_t next_id(std::uint32_t current, std::string_view what) {
    if (current == std::numeric_limits<std::uint32_t>::max()) {
        throw CenterError(ErrorKind::bad_input,
                          "the current " + std::string(what) + " id is " + std::to_string(current) +
                              ", so the next one does not fit in 32 bits; give an id");
    }
    return current + 1;
}

// The entries within the count; the caller has checked that the file holds them.
std::vector<IndexEntry> read_index_entries(const std::filesystem::path& index_file,
                                           std::int16_t count) {
    const auto wanted = static_cast<std::size_t>(count);
    auto part = read_file_part(index_file, INDEX_ENTRIES_OFFSET, wanted * INDEX_ENTRY_SIZE);
    std::vector<IndexEntry> entries;
    if (!part) {
        return entries;
    }
    for (std::size_t at = 0; at + INDEX_ENTRY_SIZE <= part->bytes.size(); at += INDEX_ENTRY_SIZE) {
        entries.push_back({*wire::be32_at(part->bytes, at), *wire::be32_at(part->bytes, at + 4)});
    }
    return entries;
}

// The mail of an entry as a person knows it: by the sender a watcher would read for it.
std::string mail_named(const MailboxLocation& where, const IndexEntry& entry) {
    auto field =
        read_file_part(where.messages_file, std::uint64_t{entry.record_offset} + RECORD_SENDER,
                       1 + SENDER_MAX_CHARS);
    if (entry.record_offset == 0 || !field || field->bytes.empty()) {
        return "whose record cannot be read";
    }
    const std::size_t length =
        std::min<std::size_t>({field->bytes[0], SENDER_MAX_CHARS, field->bytes.size() - 1});
    const std::string sender(field->bytes.begin() + 1,
                             field->bytes.begin() + 1 + static_cast<std::ptrdiff_t>(length));
    return "from " + cp437_for_display(sender);
}

} // namespace

MailboxStore::MailboxStore(std::filesystem::path drive_root, std::string_view mailbox_path)
    : drive_root_(std::move(drive_root)), path_(parse_mailbox_path(mailbox_path)) {
    std::error_code ec;
    if (!std::filesystem::is_directory(drive_root_, ec)) {
        throw CenterError(ErrorKind::bad_input,
                          "drive folder " + drive_root_.string() + " is not a directory");
    }
}

MailboxLocation MailboxStore::location() const {
    return locate_mailbox(drive_root_, path_);
}

void MailboxStore::step(WriteStep done) const {
    if (step_hook_) {
        step_hook_(done);
    }
}

CreatedFiles MailboxStore::create() const {
    // A directory made now stays made once its parent is flushed.
    std::filesystem::path dir = drive_root_;
    auto make = [&](std::string_view name) {
        std::filesystem::path parent = dir;
        dir = host_entry(dir, name);
        if (make_directory(dir)) {
            files_->flush_directory(parent);
        }
    };
    for (const auto& name : path_.alert_dirs) {
        make(name);
    }
    make(path_.user_dir);

    MailboxLocation where = location();
    DirectoryLock lock(where.user_dir);
    std::error_code ec;
    CreatedFiles created;
    // Each file is on the disk, and named in its directory there, before the next: MSGS.DAT
    // comes last, as its tagged slot is what sends a reader on to the other two.
    auto make_file = [&](const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                         WriteStep done) {
        files_->create_file(file, bytes);
        files_->flush_file(file);
        files_->flush_directory(file.parent_path());
        step(done);
    };
    if (!std::filesystem::exists(where.alert_file, ec)) {
        make_file(where.alert_file, std::vector<std::uint8_t>(NOTICE_FILE_SIZE, 0),
                  WriteStep::alert_file_created);
        created.alert_file = true;
    }
    if (!std::filesystem::exists(where.index_file, ec)) {
        make_file(where.index_file, std::vector<std::uint8_t>(INDEX_ENTRIES_OFFSET, 0),
                  WriteStep::index_file_created);
        created.index_file = true;
    }
    if (!std::filesystem::exists(where.messages_file, ec)) {
        make_file(where.messages_file, new_messages_file(), WriteStep::messages_file_created);
        created.messages_file = true;
    }
    return created;
}

PostedMail MailboxStore::post_mail(const MailDraft& draft) const {
    std::string sender = encode_cp437(draft.sender, "sender name", SENDER_MAX_CHARS);
    std::string subject = encode_cp437(draft.subject, "subject", SUBJECT_MAX_CHARS);

    MailboxLocation where = location();
    require_directory(where.user_dir);
    DirectoryLock lock(where.user_dir);

    // The header table, the file's size (where the record goes) and the index's entries: the
    // ids they carry decide the new mail's.
    const FileStart messages = read_mailbox_start(where.messages_file, HEADER_TABLE_END);
    if (messages.size < HEADER_TABLE_END) {
        refuse_damaged(where.messages_file,
                       std::to_string(messages.size) + " bytes, too short for its header table");
    }
    HeaderTable table = header_table_of(messages.bytes);
    PostedMail posted;
    posted.header_slot = chosen_header_slot(table).value_or(0);
    HeaderSlot slot = decode_header_slot(table, posted.header_slot);
    if (!slot.tagged()) {
        slot = HeaderSlot{HEADER_TAG};
    }

    const FileStart index = read_mailbox_start(where.index_file, INDEX_COUNT_OFFSET + 2);
    auto count_word = wire::be16_at(index.bytes, INDEX_COUNT_OFFSET);
    if (!count_word) {
        refuse_damaged(where.index_file, "no entry count");
    }
    auto count = static_cast<std::int16_t>(*count_word);
    if (auto checked = check_index_count(count, index.size); !checked) {
        refuse_damaged(where.index_file, checked.error());
    }
    if (count == INDEX_MAX_COUNT) {
        throw CenterError(ErrorKind::io, where.index_file.string() + " is full (" +
                                             std::to_string(count) + " entries)");
    }
    const std::vector<IndexEntry> entries = read_index_entries(where.index_file, count);
    // A post stopped after its count but before its header slot (the host went down) leaves a
    // last entry that no header names. When it carries the id posted now, the new entry takes
    // its place: a watcher would find the older of two equal ids first, and its sender.
    const MailIdChoice choice =
        choose_mail_id(entries, slot.newest_mail_id, draft.mail_id,
                       [&](const IndexEntry& entry) { return mail_named(where, entry); });
    posted.mail_id = choice.mail_id;

    std::vector<std::uint8_t> record = message_record(posted.mail_id, sender, subject);
    if (messages.size > std::numeric_limits<std::uint32_t>::max() - record.size()) {
        throw CenterError(ErrorKind::io, where.messages_file.string() +
                                             " has no room for a record at a 32-bit offset");
    }
    posted.record_offset = static_cast<std::uint32_t>(messages.size);
    auto entry = static_cast<std::size_t>(count);
    const bool count_takes_entry_in = !choice.replaces_last_entry;
    if (choice.replaces_last_entry) {
        entry -= 1;
    }

    // The record, then its index entry, then the count that takes the entry in, then the
    // header slot, each flushed before the next. A reader that takes the slot's newest_mail_id
    // before the last step finds the previous mail, whose pieces are all in place; one that
    // takes it after finds the new mail's entry and, through it, the sender field. After a
    // power loss the disk holds the pieces up to some step, never a later one without it.
    files_->write_at(where.messages_file, posted.record_offset, record);
    files_->flush_file(where.messages_file);
    step(WriteStep::message_record);
    files_->write_at(where.index_file, index_entry_offset(entry),
                     encode_index_entry({posted.mail_id, posted.record_offset}));
    files_->flush_file(where.index_file);
    step(WriteStep::index_entry);
    if (count_takes_entry_in) {
        files_->write_at(where.index_file, INDEX_COUNT_OFFSET,
                         wire::be16_bytes(static_cast<std::uint16_t>(count + 1)));
        files_->flush_file(where.index_file);
        step(WriteStep::index_count);
    }
    slot.newest_mail_id = posted.mail_id;
    slot.watch_word = static_cast<std::uint16_t>(slot.watch_word + 1); // wraps at 65536
    posted.watch_word = slot.watch_word;
    files_->write_at(where.messages_file, header_slot_offset(posted.header_slot),
                     encode_header_slot(slot));
    files_->flush_file(where.messages_file);
    step(WriteStep::header_slot);
    return posted;
}

std::uint32_t MailboxStore::post_notice(std::string_view text,
                                        std::optional<std::uint32_t> notice_id) const {
    std::string stored = encode_cp437(text, "notice text", NOTICE_TEXT_MAX_CHARS);

    MailboxLocation where = location();
    require_directory(where.alert_dir);
    DirectoryLock lock(where.alert_dir);

    const FileStart alert = read_mailbox_start(where.alert_file, NOTICE_ID_OFFSET + 4);
    std::uint32_t id = 0;
    if (notice_id) {
        id = *notice_id;
    } else {
        auto current = wire::be32_at(alert.bytes, NOTICE_ID_OFFSET);
        if (!current) {
            refuse_damaged(where.alert_file,
                           std::to_string(alert.size) + " bytes, too short for its notice id");
        }
        id = next_id(*current, "notice");
    }

    // The text first, the id last: a reader looks for a text only once it sees a new id.
    files_->write_at(where.alert_file, NOTICE_TEXT_OFFSET, notice_text_field(stored));
    files_->flush_file(where.alert_file);
    step(WriteStep::notice_text);
    files_->write_at(where.alert_file, NOTICE_ID_OFFSET, wire::be32_bytes(id));
    files_->flush_file(where.alert_file);
    step(WriteStep::notice_id);
    return id;
}

} // namespace center
