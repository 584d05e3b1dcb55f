#include "center/mailbox_repair.h"

#include "center/center_error.h"
#include "center/host_file.h"
#include "center/mailbox_damage.h"
#include "wire/big_endian.h"

#include <algorithm>
#include <optional>
#include <span>
#include <system_error>

namespace center {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& out, std::size_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void require_directory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        throw CenterError(ErrorKind::io,
                          "no mailbox directory " + dir.string() + "; create the mailbox first");
    }
}

// The new file whole beside the old one, on the disk, then renamed over it and the rename
// made to last: a reader opens the old file or the new one, never a part of either.
void replace_whole(FileLayer& files, const std::filesystem::path& file, const Bytes& bytes) {
    std::filesystem::path beside = file;
    beside += ".repair-new"; // a repair cut short may have left one
    files.remove_file(beside);
    files.create_file(beside, bytes);
    files.flush_file(beside);
    files.flush_directory(file.parent_path()); // a rename cannot take a name yet to come
    files.replace_file(beside, file);
    files.flush_directory(file.parent_path());
}

struct IndexPlan {
    std::vector<std::pair<std::size_t, IndexEntry>> considered; // within the count
    std::optional<std::uint32_t> newest_entry_id;               // the last one within the count
    std::vector<DroppedMail> after_count;                       // left out if the index is rebuilt
    bool damaged = false;
};

IndexEntry entry_at(const Bytes& index, std::size_t number) {
    return {*wire::be32_at(index, index_entry_offset(number)),
            *wire::be32_at(index, index_entry_offset(number) + 4)};
}

IndexPlan plan_index(const std::optional<Bytes>& index, MailboxRepair& repair) {
    const std::string name(INDEX_FILE_NAME);
    IndexPlan plan;
    if (!index) {
        repair.damage.push_back(name + ": missing");
        plan.damaged = true;
        return plan;
    }
    auto count_word = wire::be16_at(*index, INDEX_COUNT_OFFSET);
    if (!count_word) {
        repair.damage.push_back(name + ": " + std::to_string(index->size()) +
                                " bytes, too short for its entry count");
        plan.damaged = true;
        return plan;
    }
    const auto count = static_cast<std::int16_t>(*count_word);
    const std::size_t held = index_entries_held(index->size());
    if (auto checked = check_index_count(count, index->size()); !checked) {
        repair.damage.push_back(name + ": " + checked.error());
        plan.damaged = true;
    } else if (index->size() < INDEX_ENTRIES_OFFSET) {
        repair.damage.push_back(name + ": " + std::to_string(index->size()) +
                                " bytes, cut short before its entries at offset " +
                                std::to_string(INDEX_ENTRIES_OFFSET));
        plan.damaged = true;
    }
    // A negative count says nothing of how many there are: every complete entry is read.
    const std::size_t within = count < 0 ? held : std::min<std::size_t>(count, held);
    if (count > 0 && static_cast<std::size_t>(count) > held) {
        repair.entries_not_held = static_cast<std::size_t>(count) - held;
    }
    for (std::size_t number = 0; number < within; ++number) {
        plan.considered.emplace_back(number, entry_at(*index, number));
    }
    if (!plan.considered.empty()) {
        plan.newest_entry_id = plan.considered.back().second.mail_id;
    }
    // Entries after the count are what a post stopped before its count left; a rebuilt index
    // leaves them out, and the drop list says so.
    for (std::size_t number = within; number < held; ++number) {
        plan.after_count.push_back(
            {number, entry_at(*index, number),
             "after the count: left by a post that did not finish, never reported posted"});
    }
    return plan;
}

} // namespace

MailboxRepair repair_mailbox(const MailboxStore& store) {
    const MailboxLocation where = store.location();
    require_directory(where.alert_dir);
    require_directory(where.user_dir);
    DirectoryLock user_lock(where.user_dir);
    DirectoryLock alert_lock(where.alert_dir);
    FileLayer& files = store.files();

    MailboxRepair repair;
    const std::optional<Bytes> messages = read_whole_file(where.messages_file);
    const std::optional<Bytes> index = read_whole_file(where.index_file);
    const std::optional<Bytes> alert = read_whole_file(where.alert_file);

    // The index's mails, each kept only with a whole record.
    const IndexPlan plan = plan_index(index, repair);
    for (const auto& [number, entry] : plan.considered) {
        wire::Result<void, std::string> whole =
            messages ? check_record(*messages, entry)
                     : wire::failure(std::string("no ") + std::string(MESSAGES_FILE_NAME));
        if (whole) {
            whole = check_unique_id(repair.kept, entry);
        }
        if (!whole) {
            repair.dropped.push_back({number, entry, whole.error()});
        } else {
            repair.kept.push_back(entry);
        }
    }
    const bool rebuild_index = plan.damaged || !repair.dropped.empty();
    if (rebuild_index) {
        repair.dropped.insert(repair.dropped.end(), plan.after_count.begin(),
                              plan.after_count.end());
    }

    // The header: the highest tagged slot stays as it is. Without one, slot 0 is tagged and
    // names the newest mail the index had, so that ids go on from there.
    const std::string dat_name(MESSAGES_FILE_NAME);
    Bytes new_messages;
    std::optional<HeaderSlot> tag_slot_zero;
    HeaderTable table{};
    if (messages) {
        table = header_table_of(*messages);
        if (messages->size() < HEADER_TABLE_END) {
            repair.damage.push_back(dat_name + ": " + std::to_string(messages->size()) +
                                    " bytes, too short for its header table");
            new_messages = *messages;
            new_messages.resize(HEADER_TABLE_END, 0);
        }
    } else {
        repair.damage.push_back(dat_name + ": missing");
        new_messages.assign(HEADER_TABLE_END, 0);
    }
    const std::optional<std::size_t> chosen = chosen_header_slot(table);
    if (chosen) {
        repair.newest_mail_id = decode_header_slot(table, *chosen).newest_mail_id;
    } else {
        if (messages) {
            repair.damage.push_back(dat_name + ": no slot carries the tag KLVO");
        }
        HeaderSlot slot = decode_header_slot(table, 0);
        slot.tag = HEADER_TAG;
        slot.newest_mail_id = plan.newest_entry_id.value_or(0);
        repair.newest_mail_id = slot.newest_mail_id;
        tag_slot_zero = slot;
        if (!new_messages.empty()) {
            put(new_messages, header_slot_offset(0), encode_header_slot(slot));
        }
    }

    // The notice: its id stays; a text cut short keeps the characters that are there.
    const std::string alert_name(ALERT_FILE_NAME);
    std::optional<Bytes> new_alert;
    if (!alert || alert->size() < NOTICE_TEXT_OFFSET + 4) {
        repair.damage.push_back(
            alert_name + ": " +
            (alert ? std::to_string(alert->size()) + " bytes, too short for its notice id"
                   : std::string("missing")));
        new_alert = Bytes(NOTICE_FILE_SIZE, 0);
    } else {
        repair.notice_id = *wire::be32_at(*alert, NOTICE_ID_OFFSET);
        if (alert->size() < NOTICE_FILE_SIZE) {
            repair.damage.push_back(alert_name + ": " + std::to_string(alert->size()) +
                                    " bytes, its text field cut short");
            new_alert = Bytes(NOTICE_FILE_SIZE, 0);
            put(*new_alert, NOTICE_ID_OFFSET, wire::be32_bytes(repair.notice_id));
            if (alert->size() > NOTICE_TEXT_OFFSET) {
                const std::size_t present = alert->size() - NOTICE_TEXT_OFFSET - 1;
                const std::size_t chars =
                    std::min<std::size_t>((*alert)[NOTICE_TEXT_OFFSET], present);
                (*new_alert)[NOTICE_TEXT_OFFSET] = static_cast<std::uint8_t>(chars);
                std::copy_n(alert->begin() + NOTICE_TEXT_OFFSET + 1, chars,
                            new_alert->begin() + NOTICE_TEXT_OFFSET + 1);
            }
        }
    }

    // Written in the store's order, each piece on the disk before the next.
    if (new_alert) {
        replace_whole(files, where.alert_file, *new_alert);
        repair.rewritten.push_back(alert_name);
    }
    if (rebuild_index) {
        Bytes new_index(index_entry_offset(repair.kept.size()), 0);
        put(new_index, INDEX_COUNT_OFFSET,
            wire::be16_bytes(static_cast<std::uint16_t>(repair.kept.size())));
        for (std::size_t number = 0; number < repair.kept.size(); ++number) {
            put(new_index, index_entry_offset(number), encode_index_entry(repair.kept[number]));
        }
        replace_whole(files, where.index_file, new_index);
        repair.rewritten.emplace_back(INDEX_FILE_NAME);
    }
    if (!new_messages.empty()) {
        replace_whole(files, where.messages_file, new_messages);
        repair.rewritten.push_back(dat_name);
    } else if (tag_slot_zero) {
        files.write_at(where.messages_file, header_slot_offset(0),
                       encode_header_slot(*tag_slot_zero));
        files.flush_file(where.messages_file);
        repair.rewritten.push_back(dat_name);
    }
    return repair;
}

} // namespace center
