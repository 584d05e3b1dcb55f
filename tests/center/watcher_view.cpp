/*
 * Rebuilds from a mailbox's files on disk what a watcher would show, using no code of the store to
 * read them. look_as_watcher takes the newest mail's id from the slot table in the message file,
 * and find_sender follows that id through the index file to the record that holds the sender. The
 * notice comes from the alert file alone. A file that cannot be opened leaves its part of the view
 * unset.
 */
#include "tests/center/watcher_view.h"

#include "tests/support/temp_drive.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace center_test {

using test_support::Bytes;

using test_support::slice;

namespace {

namespace fs = std::filesystem;

std::optional<Bytes> read_if_there(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `count` bytes from `offset` as a read of them would deliver; short where the file ends.
Bytes read_at(const Bytes& file, std::size_t offset, std::size_t count) {
    return slice(file, offset, count);
}

// Most significant byte first, so 00 00 00 2A gives 42; the caller makes sure that four bytes are
// there from `at`.
std::uint32_t be32_of(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 |
           bytes[at + 3];
}

} // namespace

std::optional<std::string> find_sender(const center::MailboxLocation& where,
                                       std::uint32_t mail_id) {
    auto index = read_if_there(where.index_file);
    auto messages = read_if_there(where.messages_file);
    if (!index || !messages || index->size() < 2) {
        return std::nullopt;
    }
    // Blocks of 10 entries from the count's end backwards, each searched from its start.
    auto count = static_cast<std::int16_t>((*index)[0] << 8 | (*index)[1]);
    // With 25 entries the blocks start at 15, 5 and 0, so the last one overlaps the one before.
    int start = std::max(count - 10, 0);
    std::uint32_t record_offset = 0;
    for (;;) {
        Bytes block = read_at(*index, 512 + 8 * static_cast<std::size_t>(start), 80);
        for (std::size_t e = 0; e + 8 <= block.size() && record_offset == 0; e += 8) {
            if (be32_of(block, e) == mail_id) {
                record_offset = be32_of(block, e + 4);
                break;
            }
        }
        if (record_offset != 0) {
            break;
        }
        if (start <= 0) {
            return std::nullopt;
        }
        start = std::max(start - 10, 0);
    }
    Bytes field = read_at(*messages, record_offset + 30, 34);
    // The first byte is the name's length: a length of 5 needs 6 bytes here.
    if (field.empty() || field.size() < 1u + field[0]) {
        return "(sender field cut short)";
    }
    return std::string(field.begin() + 1, field.begin() + 1 + field[0]);
}

WatcherView look_as_watcher(const center::MailboxLocation& where) {
    WatcherView view;
    if (auto messages = read_if_there(where.messages_file)) {
        Bytes table = read_at(*messages, 20, 384);
        table.resize(384, 0);
        // Counts down from slot 31, so the highest marked slot wins; the zero fill makes slots
        // that a short file lacks read as unmarked.
        for (std::size_t slot = 32; slot-- > 0;) {
            const std::uint8_t* s = table.data() + 12 * slot;
            if (s[0] == 'K' && s[1] == 'L' && s[2] == 'V' && s[3] == 'O') {
                view.newest_mail_id = be32_of(table, 12 * slot + 8);
                view.sender = find_sender(where, *view.newest_mail_id);
                break;
            }
        }
    }
    // Four bytes of id and one of text length must be there.
    if (auto alert = read_if_there(where.alert_file); alert && alert->size() >= 5) {
        view.notice_id = be32_of(*alert, 0);
        Bytes text = read_at(*alert, 5, (*alert)[4]);
        view.notice_text = std::string(text.begin(), text.end());
    }
    return view;
}

} // namespace center_test
