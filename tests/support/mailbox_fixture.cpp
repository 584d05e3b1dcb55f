/*
 * Composes the three mailbox files as big-endian byte images and puts them on disk. The builders
 * take counts, offsets and length bytes as given and do not check them against each other, which
 * is how damaged files are made. write_mailbox ties them together for a sound mailbox: the slot,
 * index entry and sender record all agree.
 */
#include "tests/support/mailbox_fixture.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

// Stores the high byte first and grows the image when the value lies past its end: 0x1234 at 4
// gives 0x12 at 4 and 0x34 at 5, in an image of at least 6 bytes.
void put_be16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    if (bytes.size() < at + 2)
        bytes.resize(at + 2);
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

void put_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    put_be16(bytes, at, static_cast<std::uint16_t>(value >> 16));
    put_be16(bytes, at + 2, static_cast<std::uint16_t>(value));
}

} // namespace

std::vector<std::uint8_t> msgs_dat(const std::vector<Slot>& slots,
                                   const std::vector<SenderRecord>& records) {
    // A 20-byte head and 32 slots of 12 bytes end at 404, the first offset free for sender
    // records.
    std::vector<std::uint8_t> bytes(20 + 32 * 12, 0);
    for (const Slot& slot : slots) {
        // Slot 2 starts at 20 + 24 = 44: tag at 44, watch word at 48, a zero word at 50, mail id
        // at 52. The index must be 0 to 31 to stay inside the table. An untagged slot keeps zeros
        // for its tag but still gets its other values.
        std::size_t at = 20 + 12 * static_cast<std::size_t>(slot.index);
        if (slot.tagged) {
            bytes[at] = 'K';
            bytes[at + 1] = 'L';
            bytes[at + 2] = 'V';
            bytes[at + 3] = 'O';
        }
        put_be16(bytes, at + 4, slot.watch_word);
        put_be16(bytes, at + 6, 0);
        put_be32(bytes, at + 8, slot.newest_mail_id);
    }
    for (const SenderRecord& record : records) {
        // The name's length byte sits 30 bytes into the record. For a record at 404 it is at 434,
        // the name starts at 435, and the image reaches at least 468.
        std::size_t at = record.offset + 30;
        // A damaged record may hold a name longer than the 33 characters its field has room for.
        const std::size_t end = at + 1 + std::max<std::size_t>(33, record.name.size());
        if (bytes.size() < end)
            bytes.resize(end, 0);
        // The override changes only the stated length; the name's own characters are still written
        // in full.
        bytes[at] = record.length_byte.value_or(static_cast<std::uint8_t>(record.name.size()));
        for (std::size_t i = 0; i < record.name.size(); ++i)
            bytes[at + 1 + i] = static_cast<std::uint8_t>(record.name[i]);
    }
    return bytes;
}

std::vector<std::uint8_t> msgs_idx(std::int16_t count, const std::vector<IndexEntry>& entries) {
    std::vector<std::uint8_t> bytes(512, 0);
    // The count is independent of the entries, so the two can disagree. A negative count keeps its
    // two's complement form: -1 becomes FF FF.
    put_be16(bytes, 0, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries follow the 512-byte header at 8 bytes each, so entry 1 has its mail id at 520
        // and its record offset at 524. Each write grows the image, so with no entries it stays at
        // 512 bytes.
        put_be32(bytes, 512 + 8 * i, entries[i].mail_id);
        put_be32(bytes, 512 + 8 * i + 4, entries[i].record_offset);
    }
    return bytes;
}

std::vector<std::uint8_t> sysalrt_dat(std::uint32_t notice_id, const std::string& text) {
    // The notice id takes bytes 0 to 3, the length byte 4, and the text up to 255 bytes from 5 on.
    // The size is fixed, and a short text is followed by zeros.
    std::vector<std::uint8_t> bytes(4 + 256, 0);
    put_be32(bytes, 0, notice_id);
    bytes[4] = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size() && i < 255; ++i)
        bytes[5 + i] = static_cast<std::uint8_t>(text[i]);
    return bytes;
}

void replace_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Written to the side and renamed, as the mail center replaces a file: a poll never reads
    // half of it.
    std::filesystem::path side = path;
    // Appends to the name, giving MSGS.DAT.new in the same folder, so the rename stays within one
    // file system.
    side += ".new";
    {
        std::ofstream out(side, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + side.string());
    }
    // The inner block has closed the stream by now, so buffered bytes are written out before the
    // file takes its final name.
    std::filesystem::rename(side, path);
}

void write_mailbox(const MailboxDirs& dirs, std::uint16_t watch_word, std::uint32_t mail_id,
                   const std::string& sender, std::uint32_t notice_id,
                   const std::string& notice_text) {
    // The first byte after the slot table that msgs_dat lays out; the index entry must carry the
    // same offset for the sender to be found.
    constexpr std::uint32_t record = 404;
    replace_file(dirs.user() / "MSGS.DAT",
                 msgs_dat({{0, watch_word, mail_id}}, {{record, sender, std::nullopt}}));
    replace_file(dirs.user() / "MSGS.IDX", msgs_idx(1, {{mail_id, record}}));
    replace_file(dirs.parent() / "SYSALRT.DAT", sysalrt_dat(notice_id, notice_text));
}

} // namespace test_support
