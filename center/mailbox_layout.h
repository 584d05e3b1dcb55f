// The three mailbox files as the watchers read them, and the parts of them that only this
// store gives meaning to. Every number is big-endian (see wire/big_endian.h).
//
// MSGS.DAT, in the user's directory:
//   0 .. 19     zero; nothing reads it
//   20 .. 403   header table: 32 slots of 12 bytes, slot k at 20 + 12k
//   404 ..      message records, each appended at the end of the file
//
// A header slot: tag "KLVO" (4 bytes), watch_word (16 bits), aux_word (16 bits),
// newest_mail_id (32 bits). A reader takes the highest-numbered tagged slot.
//
// A message record beginning at offset r (this store's own layout apart from the sender field,
// which is where the watchers look for it):
//   r + 0       mail_id (32 bits), the id the index entry carries
//   r + 4       record_length (32 bits), bytes of the whole record
//   r + 8 .. 29 zero
//   r + 30      sender: a length byte, then 33 bytes of characters padded with zero
//   r + 64      subject: a length byte, then that many characters (0 to 255)
//
// MSGS.IDX, in the user's directory:
//   0           entry count (16 bits, signed)
//   2 .. 511    zero; nothing reads it
//   512 + 8i    entry i: mail_id (32 bits), record_offset (32 bits) into MSGS.DAT
//
// SYSALRT.DAT, in the directory above the user's:
//   0           notice_id (32 bits)
//   4           notice text: a length byte, then 255 bytes of characters padded with zero
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace center {

constexpr std::string_view MESSAGES_FILE_NAME = "MSGS.DAT";
constexpr std::string_view INDEX_FILE_NAME = "MSGS.IDX";
constexpr std::string_view ALERT_FILE_NAME = "SYSALRT.DAT";

// MSGS.DAT header table.
constexpr std::size_t HEADER_TABLE_OFFSET = 20;
constexpr std::size_t HEADER_SLOT_COUNT = 32;
constexpr std::size_t HEADER_SLOT_SIZE = 12;
constexpr std::size_t HEADER_TABLE_SIZE = HEADER_SLOT_COUNT * HEADER_SLOT_SIZE;
constexpr std::size_t HEADER_TABLE_END = HEADER_TABLE_OFFSET + HEADER_TABLE_SIZE;
constexpr std::array<std::uint8_t, 4> HEADER_TAG = {'K', 'L', 'V', 'O'};
constexpr std::size_t SLOT_WATCH_WORD = 4;
constexpr std::size_t SLOT_AUX_WORD = 6;
constexpr std::size_t SLOT_NEWEST_MAIL_ID = 8;

constexpr std::size_t header_slot_offset(std::size_t slot) {
    return HEADER_TABLE_OFFSET + HEADER_SLOT_SIZE * slot;
}

// MSGS.DAT message records.
constexpr std::size_t RECORD_MAIL_ID = 0;
constexpr std::size_t RECORD_LENGTH = 4;
constexpr std::size_t RECORD_SENDER = 30;
constexpr std::size_t SENDER_MAX_CHARS = 33;
constexpr std::size_t RECORD_SUBJECT = RECORD_SENDER + 1 + SENDER_MAX_CHARS;
constexpr std::size_t SUBJECT_MAX_CHARS = 255;
// A record with an empty subject; the subject's characters follow.
constexpr std::size_t RECORD_FIXED_SIZE = RECORD_SUBJECT + 1;

// MSGS.IDX.
constexpr std::size_t INDEX_COUNT_OFFSET = 0;
constexpr std::size_t INDEX_ENTRIES_OFFSET = 512;
constexpr std::size_t INDEX_ENTRY_SIZE = 8;
constexpr std::int16_t INDEX_MAX_COUNT = 32767;

constexpr std::size_t index_entry_offset(std::size_t entry) {
    return INDEX_ENTRIES_OFFSET + INDEX_ENTRY_SIZE * entry;
}

// SYSALRT.DAT.
constexpr std::size_t NOTICE_ID_OFFSET = 0;
constexpr std::size_t NOTICE_TEXT_OFFSET = 4;
constexpr std::size_t NOTICE_TEXT_MAX_CHARS = 255;
constexpr std::size_t NOTICE_FILE_SIZE = NOTICE_TEXT_OFFSET + 1 + NOTICE_TEXT_MAX_CHARS;

struct HeaderSlot {
    std::array<std::uint8_t, 4> tag{};
    std::uint16_t watch_word = 0;
    std::uint16_t aux_word = 0;
    std::uint32_t newest_mail_id = 0;

    bool tagged() const { return tag == HEADER_TAG; }
};

// The header table as a reader holds it: what the file gives from offset 20, and zero where
// the file ends early (a reader's first look sees exactly that, and a zero slot is untagged).
using HeaderTable = std::array<std::uint8_t, HEADER_TABLE_SIZE>;

HeaderTable header_table_of(std::span<const std::uint8_t> messages_file);
HeaderSlot decode_header_slot(const HeaderTable& table, std::size_t slot);
std::array<std::uint8_t, HEADER_SLOT_SIZE> encode_header_slot(const HeaderSlot& slot);
// The slot a reader takes: the highest-numbered tagged one, if any.
std::optional<std::size_t> chosen_header_slot(const HeaderTable& table);

struct IndexEntry {
    std::uint32_t mail_id = 0;
    std::uint32_t record_offset = 0;
};

std::array<std::uint8_t, INDEX_ENTRY_SIZE> encode_index_entry(const IndexEntry& entry);

} // namespace center
