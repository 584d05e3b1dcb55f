#include "center/mailbox_report.h"

#include "center/center_error.h"
#include "center/cp437_text.h"
#include "center/host_file.h"
#include "center/mailbox_damage.h"
#include "wire/big_endian.h"
#include "wire/hex_text.h"

#include <algorithm>
#include <span>

namespace center {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a file for the report; a file that cannot be read is described, not thrown.
std::optional<Bytes> read_for_report(const std::filesystem::path& file, FileReport& report) {
    report.host_path = file;
    try {
        auto bytes = read_whole_file(file);
        if (bytes) {
            report.present = true;
            report.size = bytes->size();
        }
        return bytes;
    } catch (const CenterError& error) {
        report.problems.emplace_back(error.what());
        return std::nullopt;
    }
}

struct CountedText {
    std::string text;
    std::size_t declared = 0; // the length byte
};

// A length byte at `offset` and as many of its characters as `limit` and the bytes allow.
std::optional<CountedText> counted_at(std::span<const std::uint8_t> bytes, std::size_t offset,
                                      std::size_t limit) {
    if (offset >= bytes.size()) {
        return std::nullopt;
    }
    CountedText counted;
    counted.declared = bytes[offset];
    std::size_t present = std::min({counted.declared, limit, bytes.size() - offset - 1});
    auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1);
    counted.text.assign(first, first + static_cast<std::ptrdiff_t>(present));
    return counted;
}

bool all_zero(const HeaderSlot& slot) {
    return slot.tag == std::array<std::uint8_t, 4>{} && slot.watch_word == 0 &&
           slot.aux_word == 0 && slot.newest_mail_id == 0;
}

void decode_messages(const Bytes& bytes, MessagesReport& report) {
    if (bytes.size() <= HEADER_TABLE_OFFSET) {
        report.file.problems.push_back(std::to_string(bytes.size()) +
                                       " bytes: the file ends before its header table at offset " +
                                       std::to_string(HEADER_TABLE_OFFSET));
        return;
    }
    if (bytes.size() < HEADER_TABLE_END) {
        report.file.problems.push_back(
            "header table cut short: " + std::to_string(bytes.size() - HEADER_TABLE_OFFSET) +
            " of " + std::to_string(HEADER_TABLE_SIZE) + " bytes present, the rest read as zero");
    }
    HeaderTable table = header_table_of(bytes);
    for (std::size_t slot = 0; slot < HEADER_SLOT_COUNT; ++slot) {
        HeaderSlot fields = decode_header_slot(table, slot);
        if (fields.tagged() || !all_zero(fields)) {
            report.slots.push_back({slot, fields});
        }
    }
    report.chosen_slot = chosen_header_slot(table);
    if (!report.chosen_slot) {
        report.file.problems.emplace_back("no slot carries the tag KLVO, so no newest mail");
    }
}

// What a watcher would get for an entry: the sender field at record_offset + 30. The subject
// comes from this store's own record layout, so only a record naming the same id gives one.
void decode_record(std::span<const std::uint8_t> messages, IndexEntryReport& report) {
    std::uint64_t offset = report.entry.record_offset;
    if (offset == 0) {
        report.problems.emplace_back("record offset 0 never yields a sender");
        return;
    }
    if (offset + RECORD_SENDER >= messages.size()) {
        report.problems.push_back("record offset " + std::to_string(offset) +
                                  " lies beyond the sender fields of MSGS.DAT (" +
                                  std::to_string(messages.size()) + " bytes)");
        return;
    }
    auto record = messages.subspan(static_cast<std::size_t>(offset));
    auto sender = counted_at(record, RECORD_SENDER, SENDER_MAX_CHARS);
    report.sender = sender->text;
    if (sender->declared > SENDER_MAX_CHARS) {
        report.problems.push_back("sender length byte " + std::to_string(sender->declared) +
                                  " exceeds the " + std::to_string(SENDER_MAX_CHARS) +
                                  "-character field");
    } else if (sender->text.size() < sender->declared) {
        report.problems.push_back(
            "sender cut short by the end of MSGS.DAT: " + std::to_string(sender->text.size()) +
            " of " + std::to_string(sender->declared) + " characters present");
    }

    auto record_id = wire::be32_at(record, RECORD_MAIL_ID);
    auto record_length = wire::be32_at(record, RECORD_LENGTH);
    if (record_id && *record_id != report.entry.mail_id) {
        report.problems.push_back("the record carries mail id " + std::to_string(*record_id));
        return;
    }
    if (record_length && *record_length >= RECORD_FIXED_SIZE) {
        auto within = record.first(std::min<std::size_t>(record.size(), *record_length));
        if (auto subject = counted_at(within, RECORD_SUBJECT, SUBJECT_MAX_CHARS)) {
            report.subject = subject->text;
        }
    }
}

void decode_index(const Bytes& bytes, const std::optional<Bytes>& messages, IndexReport& report) {
    auto count_word = wire::be16_at(bytes, INDEX_COUNT_OFFSET);
    if (!count_word) {
        report.file.problems.push_back(std::to_string(bytes.size()) +
                                       " bytes: too short for its 2-byte entry count");
        return;
    }
    report.count = static_cast<std::int16_t>(*count_word);
    std::size_t complete = index_entries_held(bytes.size());
    std::size_t stray =
        bytes.size() > INDEX_ENTRIES_OFFSET ? (bytes.size() - INDEX_ENTRIES_OFFSET) % 8 : 0;
    if (auto checked = check_index_count(*report.count, bytes.size()); !checked) {
        report.file.problems.push_back(checked.error());
    }
    auto wanted = static_cast<std::size_t>(std::max<std::int16_t>(*report.count, 0));
    if (stray != 0) {
        report.file.problems.push_back(std::to_string(stray) +
                                       " stray bytes after the last complete entry");
    }
    std::size_t listed = std::min(wanted, complete);
    report.entries_beyond_count = complete - listed;
    std::vector<IndexEntry> earlier;
    for (std::size_t number = 0; number < listed; ++number) {
        IndexEntryReport entry;
        entry.number = number;
        entry.entry.mail_id = *wire::be32_at(bytes, index_entry_offset(number));
        entry.entry.record_offset = *wire::be32_at(bytes, index_entry_offset(number) + 4);
        if (messages) {
            decode_record(*messages, entry);
        } else {
            entry.problems.emplace_back("no MSGS.DAT to read the sender from");
        }
        if (auto unique = check_unique_id(earlier, entry.entry); !unique) {
            entry.problems.push_back(unique.error());
        }
        earlier.push_back(entry.entry);
        report.entries.push_back(std::move(entry));
    }
}

void decode_notice(const Bytes& bytes, NoticeReport& report) {
    report.notice_id = wire::be32_at(bytes, NOTICE_ID_OFFSET);
    if (!report.notice_id) {
        report.file.problems.push_back(std::to_string(bytes.size()) +
                                       " bytes: too short for its 4-byte notice id");
        return;
    }
    auto text = counted_at(bytes, NOTICE_TEXT_OFFSET, NOTICE_TEXT_MAX_CHARS);
    if (!text) {
        report.file.problems.emplace_back("no notice text after the id");
        return;
    }
    report.text = text->text;
    if (text->text.size() < text->declared) {
        report.file.problems.push_back(
            "notice text cut short: " + std::to_string(text->text.size()) + " of " +
            std::to_string(text->declared) + " characters present");
    }
}

std::string quoted(const std::string& cp437) {
    return "\"" + cp437_for_display(cp437) + "\"";
}

std::string tag_text(const std::array<std::uint8_t, 4>& tag) {
    bool printable =
        std::all_of(tag.begin(), tag.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
    if (printable) {
        return "\"" + std::string(tag.begin(), tag.end()) + "\"";
    }
    std::string text;
    for (std::uint8_t c : tag) {
        text += text.empty() ? "" : " ";
        text += wire::hex_upper(c, 2);
    }
    return text;
}

void format_file_heading(std::string& out, std::string_view name, const FileReport& file) {
    out += std::string(name) + " (" + file.host_path.string();
    out += file.present ? ", " + std::to_string(file.size) + " bytes)\n" : "): missing\n";
    for (const auto& problem : file.problems) {
        out += "  ! " + problem + "\n";
    }
}

void format_messages(std::string& out, const MessagesReport& report) {
    format_file_heading(out, MESSAGES_FILE_NAME, report.file);
    for (const auto& slot : report.slots) {
        out += "  slot " + std::to_string(slot.slot) + ": tag " + tag_text(slot.fields.tag) +
               ", watch_word " + std::to_string(slot.fields.watch_word) + ", aux_word " +
               std::to_string(slot.fields.aux_word) + ", newest_mail_id " +
               std::to_string(slot.fields.newest_mail_id);
        out += report.chosen_slot == slot.slot ? " (read by the watchers)\n" : "\n";
    }
    if (report.file.present && report.file.size > HEADER_TABLE_OFFSET) {
        out += "  " + std::to_string(HEADER_SLOT_COUNT - report.slots.size()) + " slots empty\n";
    }
}

void format_index(std::string& out, const IndexReport& report) {
    format_file_heading(out, INDEX_FILE_NAME, report.file);
    if (report.count) {
        out += "  count " + std::to_string(*report.count) + "\n";
    }
    for (const auto& entry : report.entries) {
        out += "  entry " + std::to_string(entry.number) + ": mail_id " +
               std::to_string(entry.entry.mail_id) + ", record_offset " +
               std::to_string(entry.entry.record_offset);
        if (entry.sender) {
            out += ", sender " + quoted(*entry.sender);
        }
        if (entry.subject && !entry.subject->empty()) {
            out += ", subject " + quoted(*entry.subject);
        }
        out += "\n";
        for (const auto& problem : entry.problems) {
            out += "    ! " + problem + "\n";
        }
    }
    if (report.entries_beyond_count != 0) {
        out += "  " + std::to_string(report.entries_beyond_count) +
               " more complete entries after the count\n";
    }
}

void format_notice(std::string& out, const NoticeReport& report) {
    format_file_heading(out, ALERT_FILE_NAME, report.file);
    if (report.notice_id) {
        out += "  notice_id " + std::to_string(*report.notice_id);
        out += report.text ? ", text " + quoted(*report.text) + "\n" : "\n";
    }
}

} // namespace

MailboxReport read_mailbox_report(const MailboxStore& store) {
    MailboxReport report;
    report.mailbox_path = store.mailbox_path().text;
    report.drive_root = store.drive_root();
    MailboxLocation where = store.location();

    auto messages = read_for_report(where.messages_file, report.messages.file);
    if (messages) {
        decode_messages(*messages, report.messages);
    }
    if (auto index = read_for_report(where.index_file, report.index.file)) {
        decode_index(*index, messages, report.index);
    }
    if (auto notice = read_for_report(where.alert_file, report.notice.file)) {
        decode_notice(*notice, report.notice);
    }
    return report;
}

std::string format_mailbox_report(const MailboxReport& report) {
    std::string out =
        "Mailbox " + report.mailbox_path + " on drive folder " + report.drive_root.string() + "\n";
    format_messages(out, report.messages);
    format_index(out, report.index);
    format_notice(out, report.notice);
    return out;
}

} // namespace center
