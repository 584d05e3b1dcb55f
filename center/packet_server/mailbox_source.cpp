#include "center/packet_server/mailbox_source.h"

#include "center/mailbox_id.h"
#include "center/mailbox_layout.h"
#include "center/mailbox_location.h"
#include "center/mailbox_path.h"
#include "wire/big_endian.h"

#include <fstream>
#include <optional>
#include <vector>

namespace center {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Up to `count` bytes from `offset`: fewer where the file ends, nullopt when it cannot be
// opened. Only the part asked for is read, so a long MSGS.DAT costs no more than a short one.
std::optional<Bytes> read_range(const std::filesystem::path& file, std::uint64_t offset,
                                std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes bytes(count);
    if (!in) // past the end: nothing there
        return Bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The location of a mailbox whose user folder exists.
std::optional<MailboxLocation> existing_mailbox(const std::filesystem::path& drive_root,
                                                std::uint32_t mailbox_id) {
    const auto path = mailbox_path_of_id(mailbox_id);
    if (!path)
        return std::nullopt;
    MailboxLocation location = locate_mailbox(drive_root, parse_mailbox_path(*path));
    std::error_code failed;
    if (!std::filesystem::is_directory(location.user_dir, failed))
        return std::nullopt;
    return location;
}

std::filesystem::path alert_file(const std::filesystem::path& drive_root) {
    // Every mailbox of the store shares the one SYSALRT.DAT; any id names its folder.
    return locate_mailbox(drive_root, parse_mailbox_path(*mailbox_path_of_id(0))).alert_file;
}

} // namespace

std::string_view describe(MailboxProblem problem) {
    switch (problem) {
    case MailboxProblem::no_mailbox:
        return "no such mailbox";
    case MailboxProblem::damaged:
        return "a mailbox file is missing or damaged";
    case MailboxProblem::no_such_mail:
        return "no such mail in the mailbox";
    }
    return "unknown problem";
}

MailboxSource::MailboxSource(std::filesystem::path drive_root)
    : drive_root_(std::move(drive_root)) {}

wire::Result<NewestIds, MailboxProblem> MailboxSource::newest_ids(std::uint32_t mailbox_id) const {
    const auto location = existing_mailbox(drive_root_, mailbox_id);
    if (!location)
        return MailboxProblem::no_mailbox;
    const auto messages = read_range(location->messages_file, 0, HEADER_TABLE_END);
    if (!messages || messages->size() <= HEADER_TABLE_OFFSET)
        return MailboxProblem::damaged;
    const HeaderTable table = header_table_of(*messages);
    const auto slot = chosen_header_slot(table);
    if (!slot)
        return MailboxProblem::damaged;
    const auto notice = read_range(location->alert_file, NOTICE_ID_OFFSET, 4);
    const auto notice_id = notice ? wire::be32_at(*notice, 0) : std::nullopt;
    if (!notice_id)
        return MailboxProblem::damaged;
    return NewestIds{decode_header_slot(table, *slot).newest_mail_id, *notice_id};
}

wire::Result<std::string, MailboxProblem> MailboxSource::notice_text() const {
    const auto bytes =
        read_range(alert_file(drive_root_), NOTICE_TEXT_OFFSET, 1 + NOTICE_TEXT_MAX_CHARS);
    if (!bytes || bytes->empty())
        return MailboxProblem::damaged;
    const std::size_t length = (*bytes)[0];
    if (bytes->size() < 1 + length)
        return MailboxProblem::damaged; // the text is cut short by the end of the file
    return std::string(bytes->begin() + 1,
                       bytes->begin() + 1 + static_cast<std::ptrdiff_t>(length));
}

wire::Result<std::string, MailboxProblem> MailboxSource::mail_sender(std::uint32_t mailbox_id,
                                                                     std::uint32_t mail_id) const {
    const auto location = existing_mailbox(drive_root_, mailbox_id);
    if (!location)
        return MailboxProblem::no_mailbox;
    const auto count_bytes = read_range(location->index_file, INDEX_COUNT_OFFSET, 2);
    const auto count_word = count_bytes ? wire::be16_at(*count_bytes, 0) : std::nullopt;
    if (!count_word)
        return MailboxProblem::damaged;
    const auto count = static_cast<std::int16_t>(*count_word);
    if (count <= 0)
        return MailboxProblem::no_such_mail;
    const auto entries = read_range(location->index_file, INDEX_ENTRIES_OFFSET,
                                    INDEX_ENTRY_SIZE * static_cast<std::size_t>(count));
    if (!entries)
        return MailboxProblem::damaged;
    // The newest entry first: an id posted twice names its latest mail.
    std::optional<std::uint32_t> record_offset;
    for (std::size_t entry = entries->size() / INDEX_ENTRY_SIZE; entry-- > 0 && !record_offset;) {
        const std::size_t at = entry * INDEX_ENTRY_SIZE;
        const std::uint32_t offset = *wire::be32_at(*entries, at + 4);
        if (*wire::be32_at(*entries, at) == mail_id && offset != 0) // 0 never names a record
            record_offset = offset;
    }
    if (!record_offset)
        return MailboxProblem::no_such_mail;
    const auto sender =
        read_range(location->messages_file, *record_offset + RECORD_SENDER, 1 + SENDER_MAX_CHARS);
    if (!sender || sender->empty())
        return MailboxProblem::damaged;
    const std::size_t length = (*sender)[0];
    if (length > SENDER_MAX_CHARS || sender->size() < 1 + length)
        return MailboxProblem::damaged;
    return std::string(sender->begin() + 1,
                       sender->begin() + 1 + static_cast<std::ptrdiff_t>(length));
}

} // namespace center
