// Mailbox files written byte by byte, without the mail center's store, so that the watcher's
// reading is checked against the layouts themselves, damaged files included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct Slot {
    int index;
    std::uint16_t watch_word;
    std::uint32_t newest_mail_id;
    bool tagged = true;
};

struct SenderRecord {
    std::uint32_t offset;
    std::string name;
    std::optional<std::uint8_t> length_byte; // when it should not be the name's length
};

struct IndexEntry {
    std::uint32_t mail_id;
    std::uint32_t record_offset;
};

// The tree of one mailbox below a drive's folder: F:\MAILBOX\USER0001.MBX.
struct MailboxDirs {
    std::filesystem::path drive;
    std::filesystem::path parent() const { return drive / "MAILBOX"; }
    std::filesystem::path user() const { return parent() / "USER0001.MBX"; }
    static constexpr const char* DOS_PATH = "F:\\MAILBOX\\USER0001.MBX";
};

std::vector<std::uint8_t> msgs_dat(const std::vector<Slot>& slots,
                                   const std::vector<SenderRecord>& records);
std::vector<std::uint8_t> msgs_idx(std::int16_t count, const std::vector<IndexEntry>& entries);
std::vector<std::uint8_t> sysalrt_dat(std::uint32_t notice_id, const std::string& text);

void replace_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A complete mailbox: one tagged slot naming `mail_id`, its index entry and sender record, and a
// notice.
void write_mailbox(const MailboxDirs& dirs, std::uint16_t watch_word, std::uint32_t mail_id,
                   const std::string& sender, std::uint32_t notice_id,
                   const std::string& notice_text);

} // namespace test_support
