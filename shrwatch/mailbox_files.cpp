#include "shrwatch/mailbox_files.h"

#include "resident/dos_calls.h"
#include "resident/text.h"

namespace shrwatch {

namespace {

constexpr char MSGS_DAT[] = "\\MSGS.DAT";
constexpr char MSGS_IDX[] = "\\MSGS.IDX";
constexpr char SYSALRT_DAT[] = "\\SYSALRT.DAT";
constexpr char MAIL_PREFIX[] = "* * * ";
constexpr char MAIL_SUFFIX[] = " has sent you new mail * * *";
constexpr char NOTICE_PREFIX[] = "New User Notice: ";
constexpr char NOTICE_SUFFIX[] = " * * *";

constexpr std::uint32_t HEADER_TABLE_OFFSET = 20;
constexpr std::uint32_t INDEX_ENTRIES_OFFSET = 512;
constexpr std::uint32_t SENDER_FIELD_OFFSET = 30;
constexpr std::uint16_t SENDER_FIELD_BYTES = 34;
constexpr std::uint16_t INDEX_COUNT_BYTES = 2;
constexpr std::uint16_t NOTICE_ID_BYTES = 4;
constexpr std::uint32_t NOTICE_TEXT_OFFSET = 4;
constexpr std::uint16_t NOTICE_TEXT_BYTES = 256;
constexpr std::uint8_t TAG[4] = {'K', 'L', 'V', 'O'};

std::uint16_t from_big_endian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t from_big_endian32(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) |
           (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

void store_host16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void store_host32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A slot's four fields turned to host order where they lie, field by field, the tag included.
void convert_slot(std::uint8_t* slot) {
    store_host32(slot, from_big_endian32(slot));
    store_host16(slot + 4, from_big_endian16(slot + 4));
    store_host16(slot + 6, from_big_endian16(slot + 6));
    store_host32(slot + 8, from_big_endian32(slot + 8));
}

bool carries_tag(const std::uint8_t* slot) {
    return slot[0] == TAG[0] && slot[1] == TAG[1] && slot[2] == TAG[2] && slot[3] == TAG[3];
}

// Turns the length-prefixed name or text that a read of `got` bytes put at `counted` into a
// NUL-terminated text of no more than the bytes read: a length byte that reaches beyond them
// is cut to them, and one the read did not deliver counts as 0. What lies beyond holds an
// earlier text, which must never show.
void counted_as_read_to_text(char* counted, std::uint16_t got) {
    const std::uint16_t delivered = got == 0 ? 0 : static_cast<std::uint16_t>(got - 1);
    if (static_cast<std::uint8_t>(counted[0]) > delivered)
        counted[0] = static_cast<char>(delivered);
    resident::counted_to_text(counted);
}

// Appends a NUL-terminated constant after the text that ends at `end`.
void append_text(char* end, const char* tail) {
    resident::copy_bytes(end, tail, static_cast<std::uint16_t>(resident::text_length(tail) + 1));
}

std::uint16_t data_segment(const ShrData& d) {
    return d.common.data_segment;
}

// A step that fails closes the file it worked on and hands its code on.
std::uint16_t close_if_failed(pc::Platform& p, const ShrData& d, std::uint16_t code) {
    if (code != 0)
        resident::dos_close(p, d.file_handle);
    return code;
}

// The first entry of the block whose mail_id bytes equal the wanted id, compared in file
// order; its record_offset, or 0 when none matches.
std::uint32_t search_index_block(const ShrData& d, std::uint16_t bytes_read,
                                 std::uint32_t mail_id) {
    std::uint8_t wanted[4] = {
        static_cast<std::uint8_t>(mail_id >> 24), static_cast<std::uint8_t>(mail_id >> 16),
        static_cast<std::uint8_t>(mail_id >> 8), static_cast<std::uint8_t>(mail_id)};
    std::uint16_t entries = static_cast<std::uint16_t>(bytes_read / INDEX_ENTRY_BYTES);
    if (entries > INDEX_BLOCK_ENTRIES)
        entries = INDEX_BLOCK_ENTRIES;
    for (std::uint16_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = d.index_block + i * INDEX_ENTRY_BYTES;
        if (entry[0] == wanted[0] && entry[1] == wanted[1] && entry[2] == wanted[2] &&
            entry[3] == wanted[3])
            return from_big_endian32(entry + 4);
    }
    return 0;
}

// start − step in signed 16-bit arithmetic, and 0 when that is negative.
std::int16_t step_back(std::int16_t start, std::int16_t step) {
    std::int32_t next = static_cast<std::int32_t>(start) - step;
    if (next < -32768)
        next += 65536; // the 16-bit subtraction wraps, as on the PC
    if (next < 0)
        next = 0;
    return static_cast<std::int16_t>(next);
}

} // namespace

std::uint16_t open_mailbox_file(pc::Platform& p, ShrData& d, const char* file_name) {
    resident::copy_bytes(d.path_buffer, d.mailbox_path_copy, MAILBOX_PATH_LEN);
    // The user's files follow the whole path; SYSALRT.DAT replaces the user's directory.
    std::uint16_t at = file_name[1] == 'M' ? MAILBOX_PATH_LEN : MAILBOX_PATH_LEN - USER_DIR_LEN;
    resident::copy_bytes(d.path_buffer + at, file_name,
                         static_cast<std::uint16_t>(resident::text_length(file_name) + 1));
    std::uint16_t code = 0;
    for (std::uint16_t attempt = 0; attempt < OPEN_TRIES; ++attempt) {
        code = resident::dos_open(p, data_segment(d), d.path_buffer, OPEN_MODE_READ_SHARED,
                                  d.file_handle);
        if (code != resident::DOS_INVALID_DATA)
            return code;
    }
    return code;
}

std::uint16_t read_mailbox_header(pc::Platform& p, ShrData& d, HeaderEntry& entry,
                                  std::uint32_t& notice_id) {
    std::uint16_t code = open_mailbox_file(p, d, MSGS_DAT);
    if (code != 0)
        return code;
    code = close_if_failed(p, d, resident::dos_seek(p, d.file_handle, HEADER_TABLE_OFFSET));
    if (code != 0)
        return code;
    std::uint16_t got = 0;
    if (resident::dos_read(p, data_segment(d), d.file_handle, d.header_table, HEADER_TABLE_BYTES,
                           got) != 0 ||
        got == 0)
        return close_if_failed(p, d, ERR_EMPTY_READ);
    // A short read is accepted, but only the slots it delivered whole are looked at: one beyond
    // them, or cut by the end of the file, holds bytes of an earlier read and counts as
    // untagged.
    const auto slots_read = static_cast<std::int16_t>(got / HEADER_SLOT_BYTES);
    bool found = false;
    for (std::int16_t slot = static_cast<std::int16_t>(slots_read - 1); slot >= 0 && !found;
         --slot) {
        std::uint8_t* bytes = d.header_table + slot * HEADER_SLOT_BYTES;
        if (carries_tag(bytes)) {
            convert_slot(bytes);
            resident::copy_bytes(reinterpret_cast<char*>(&entry), reinterpret_cast<char*>(bytes),
                                 HEADER_SLOT_BYTES);
            found = true;
        }
    }
    resident::dos_close(p, d.file_handle);
    if (!found)
        return ERR_NO_ENTRY;

    code = open_mailbox_file(p, d, SYSALRT_DAT);
    if (code != 0)
        return code;
    // Just opened, so the file pointer is at 0. A read of 1 to 3 bytes fails as an empty one
    // does: the rest of the id would be left from the id read before, and the mixture look new.
    auto* id_bytes = reinterpret_cast<std::uint8_t*>(&notice_id);
    if (resident::dos_read(p, data_segment(d), d.file_handle, id_bytes, NOTICE_ID_BYTES, got) !=
            0 ||
        got < NOTICE_ID_BYTES)
        return close_if_failed(p, d, ERR_EMPTY_READ);
    resident::dos_close(p, d.file_handle);
    notice_id = from_big_endian32(id_bytes);
    return 0;
}

std::uint16_t find_mail_sender(pc::Platform& p, ShrData& d, char* text, std::uint32_t mail_id) {
    std::uint16_t code = open_mailbox_file(p, d, MSGS_IDX);
    if (code != 0)
        return code;
    std::uint16_t got = 0;
    code = close_if_failed(p, d,
                           resident::dos_read(p, data_segment(d), d.file_handle, d.index_count_word,
                                              INDEX_COUNT_BYTES, got));
    if (code != 0)
        return code;
    // An index too short for its count holds no entry, and a count with a byte left from the
    // lookup before is no count this file gave: the lookup fails as an empty read does.
    if (got < INDEX_COUNT_BYTES)
        return close_if_failed(p, d, ERR_EMPTY_READ);
    auto count = static_cast<std::int16_t>(from_big_endian16(d.index_count_word));
    std::int16_t start = step_back(count, static_cast<std::int16_t>(INDEX_BLOCK_ENTRIES));
    // Blocks from the newest entries back to the oldest; each block from its oldest entry.
    std::uint32_t record_offset = 0;
    for (;;) {
        std::uint32_t block_at =
            INDEX_ENTRIES_OFFSET + static_cast<std::uint32_t>(start) * INDEX_ENTRY_BYTES;
        code = resident::dos_seek(p, d.file_handle, block_at);
        if (code == 0)
            code = resident::dos_read(p, data_segment(d), d.file_handle, d.index_block,
                                      INDEX_BLOCK_ENTRIES * INDEX_ENTRY_BYTES, got);
        if (close_if_failed(p, d, code) != 0)
            return code;
        record_offset = search_index_block(d, got, mail_id);
        if (record_offset != 0)
            break;
        if (start <= 0)
            return close_if_failed(p, d, ERR_NO_ENTRY);
        start = step_back(start, static_cast<std::int16_t>(INDEX_BLOCK_ENTRIES));
    }
    resident::dos_close(p, d.file_handle);

    code = open_mailbox_file(p, d, MSGS_DAT);
    if (code != 0)
        return code;
    code = close_if_failed(
        p, d, resident::dos_seek(p, d.file_handle, record_offset + SENDER_FIELD_OFFSET));
    if (code != 0)
        return code;
    constexpr std::uint16_t prefix = sizeof MAIL_PREFIX - 1;
    resident::copy_bytes(text, MAIL_PREFIX, prefix);
    code = close_if_failed(p, d,
                           resident::dos_read(p, data_segment(d), d.file_handle, text + prefix,
                                              SENDER_FIELD_BYTES, got));
    if (code != 0)
        return code;
    resident::dos_close(p, d.file_handle);
    counted_as_read_to_text(text + prefix, got);
    append_text(text + resident::text_length(text), MAIL_SUFFIX);
    return 0;
}

std::uint16_t read_notice_text(pc::Platform& p, ShrData& d, char* text) {
    std::uint16_t code = open_mailbox_file(p, d, SYSALRT_DAT);
    if (code != 0)
        return code;
    code = close_if_failed(p, d, resident::dos_seek(p, d.file_handle, NOTICE_TEXT_OFFSET));
    if (code != 0)
        return code;
    constexpr std::uint16_t prefix = sizeof NOTICE_PREFIX - 1;
    resident::copy_bytes(text, NOTICE_PREFIX, prefix);
    std::uint16_t got = 0;
    code = close_if_failed(p, d,
                           resident::dos_read(p, data_segment(d), d.file_handle, text + prefix,
                                              NOTICE_TEXT_BYTES, got));
    if (code != 0)
        return code;
    counted_as_read_to_text(text + prefix, got);
    append_text(text + resident::text_length(text), NOTICE_SUFFIX);
    resident::dos_close(p, d.file_handle);
    return 0;
}

} // namespace shrwatch
