/*
 * Holds the checks that decide whether an index count, a record and an entry's id are sound. The
 * three checks return an empty result for success or a sentence saying what is wrong, and they
 * change nothing, so a caller can refuse, report or drop as it likes.
 */
#include "center/mailbox_damage.h"

#include "wire/big_endian.h"

#include <algorithm>

namespace center {

std::size_t index_entries_held(std::uint64_t size) {
    // A trailing part of an entry is not counted: 530 bytes leave 18 after offset 512, which is 2
    // entries. The comparison keeps a shorter file from wrapping the subtraction.
    return size > INDEX_ENTRIES_OFFSET
               ? static_cast<std::size_t>((size - INDEX_ENTRIES_OFFSET) / INDEX_ENTRY_SIZE)
               : 0;
}

wire::Result<void, std::string> check_index_count(std::int16_t count, std::uint64_t size) {
    // Must come before the cast below, which would turn a negative count into a huge one.
    if (count < 0) {
        return "negative entry count " + std::to_string(count);
    }
    std::size_t held = index_entries_held(size);
    if (static_cast<std::size_t>(count) > held) {
        return "count says " + std::to_string(count) + " entries but the file holds only " +
               std::to_string(held) + " complete ones";
    }
    return {};
}

wire::Result<void, std::string> check_record(std::span<const std::uint8_t> messages,
                                             const IndexEntry& entry) {
    // Held in 64 bits so that adding the record size to an offset near the 32-bit limit cannot
    // wrap past the check.
    const std::uint64_t offset = entry.record_offset;
    const std::string at = "the record at " + std::to_string(offset);
    if (offset == 0) {
        return std::string("record offset 0 never yields a sender");
    }
    if (offset < HEADER_TABLE_END) {
        return "record offset " + std::to_string(offset) + " lies inside the header table";
    }
    const std::string past_end =
        at + " runs past the end of MSGS.DAT (" + std::to_string(messages.size()) + " bytes)";
    // This has to pass before anything is read: it guarantees the 65 fixed bytes, so the be32_at
    // results can be dereferenced. A record at 404 needs a file of at least 469 bytes.
    if (offset + RECORD_FIXED_SIZE > messages.size()) {
        return past_end;
    }
    auto record = messages.subspan(static_cast<std::size_t>(offset));
    const std::uint32_t record_id = *wire::be32_at(record, RECORD_MAIL_ID);
    if (record_id != entry.mail_id) {
        return at + " carries mail id " + std::to_string(record_id);
    }
    const std::uint32_t length = *wire::be32_at(record, RECORD_LENGTH);
    if (length < RECORD_FIXED_SIZE) {
        return at + " gives its length as " + std::to_string(length) + ", less than the " +
               std::to_string(RECORD_FIXED_SIZE) + " bytes of a record without a subject";
    }
    // record.size() is what remains from the offset to the end of the file, not the record's own
    // length.
    if (length > record.size()) {
        return past_end;
    }
    if (record[RECORD_SENDER] > SENDER_MAX_CHARS) {
        return at + ": sender length byte " + std::to_string(record[RECORD_SENDER]) +
               " exceeds the " + std::to_string(SENDER_MAX_CHARS) + "-character field";
    }
    // A subject of 10 characters needs a length of at least 75; a longer record is accepted.
    if (RECORD_FIXED_SIZE + record[RECORD_SUBJECT] > length) {
        return at + ": subject length byte " + std::to_string(record[RECORD_SUBJECT]) +
               " runs past the record's " + std::to_string(length) + " bytes";
    }
    return {};
}

wire::Result<void, std::string> check_unique_id(const std::vector<IndexEntry>& before,
                                                const IndexEntry& entry) {
    // The result depends on what the caller puts in `before`: the repair passes only the entries
    // it kept, so a dropped entry does not count against a later one with its id.
    auto same = std::find_if(before.begin(), before.end(), [&](const IndexEntry& earlier) {
        return earlier.mail_id == entry.mail_id;
    });
    if (same == before.end()) {
        return {};
    }
    return "mail id " + std::to_string(entry.mail_id) +
           " again: a watcher reads only the first entry of an id (record_offset " +
           std::to_string(same->record_offset) + ") and gives its sender for this mail";
}

} // namespace center
