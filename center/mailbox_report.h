// The three mailbox files decoded for a person to read, as far as they can be: a damaged,
// short or missing file gives a description of what is wrong, never a read past its end.
#pragma once

#include "center/mailbox_layout.h"
#include "center/mailbox_store.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace center {

struct FileReport {
    std::filesystem::path host_path;
    bool present = false;
    std::uint64_t size = 0;
    std::vector<std::string> problems;
};

struct SlotReport {
    std::size_t slot = 0;
    HeaderSlot fields;
};

struct MessagesReport {
    FileReport file;
    std::vector<SlotReport> slots; // the slots that are tagged or hold anything but zero
    std::optional<std::size_t> chosen_slot;
};

struct IndexEntryReport {
    std::size_t number = 0;
    IndexEntry entry;
    std::optional<std::string> sender;  // code page 437, as a watcher would take it
    std::optional<std::string> subject; // code page 437, from a record this store wrote
    std::vector<std::string> problems;
};

struct IndexReport {
    FileReport file;
    std::optional<std::int16_t> count;
    std::vector<IndexEntryReport> entries; // those within the count that the file holds
    std::size_t entries_beyond_count = 0;  // complete entries after them
};

struct NoticeReport {
    FileReport file;
    std::optional<std::uint32_t> notice_id;
    std::optional<std::string> text; // code page 437
};

struct MailboxReport {
    std::string mailbox_path;
    std::filesystem::path drive_root;
    MessagesReport messages;
    IndexReport index;
    NoticeReport notice;
};

MailboxReport read_mailbox_report(const MailboxStore& store);

// Several lines, each ended by a newline, with texts shown as UTF-8.
std::string format_mailbox_report(const MailboxReport& report);

} // namespace center
