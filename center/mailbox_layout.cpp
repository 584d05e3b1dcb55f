#include "center/mailbox_layout.h"

#include "wire/big_endian.h"

#include <algorithm>

namespace center {

HeaderTable header_table_of(std::span<const std::uint8_t> messages_file) {
    HeaderTable table{};
    if (messages_file.size() > HEADER_TABLE_OFFSET) {
        auto present = std::min(messages_file.size() - HEADER_TABLE_OFFSET, HEADER_TABLE_SIZE);
        std::copy_n(messages_file.begin() + HEADER_TABLE_OFFSET, present, table.begin());
    }
    return table;
}

HeaderSlot decode_header_slot(const HeaderTable& table, std::size_t slot) {
    HeaderSlot decoded;
    if (slot >= HEADER_SLOT_COUNT) {
        return decoded;
    }
    auto bytes =
        std::span<const std::uint8_t>(table).subspan(slot * HEADER_SLOT_SIZE, HEADER_SLOT_SIZE);
    std::copy_n(bytes.begin(), decoded.tag.size(), decoded.tag.begin());
    decoded.watch_word = wire::be16_at(bytes, SLOT_WATCH_WORD).value_or(0);
    decoded.aux_word = wire::be16_at(bytes, SLOT_AUX_WORD).value_or(0);
    decoded.newest_mail_id = wire::be32_at(bytes, SLOT_NEWEST_MAIL_ID).value_or(0);
    return decoded;
}

std::array<std::uint8_t, HEADER_SLOT_SIZE> encode_header_slot(const HeaderSlot& slot) {
    std::array<std::uint8_t, HEADER_SLOT_SIZE> bytes{};
    std::copy(slot.tag.begin(), slot.tag.end(), bytes.begin());
    auto watch = wire::be16_bytes(slot.watch_word);
    auto aux = wire::be16_bytes(slot.aux_word);
    auto newest = wire::be32_bytes(slot.newest_mail_id);
    std::copy(watch.begin(), watch.end(), bytes.begin() + SLOT_WATCH_WORD);
    std::copy(aux.begin(), aux.end(), bytes.begin() + SLOT_AUX_WORD);
    std::copy(newest.begin(), newest.end(), bytes.begin() + SLOT_NEWEST_MAIL_ID);
    return bytes;
}

std::optional<std::size_t> chosen_header_slot(const HeaderTable& table) {
    for (std::size_t slot = HEADER_SLOT_COUNT; slot-- > 0;) {
        if (decode_header_slot(table, slot).tagged()) {
            return slot;
        }
    }
    return std::nullopt;
}

std::array<std::uint8_t, INDEX_ENTRY_SIZE> encode_index_entry(const IndexEntry& entry) {
    std::array<std::uint8_t, INDEX_ENTRY_SIZE> bytes{};
    auto id = wire::be32_bytes(entry.mail_id);
    auto offset = wire::be32_bytes(entry.record_offset);
    std::copy(id.begin(), id.end(), bytes.begin());
    std::copy(offset.begin(), offset.end(), bytes.begin() + 4);
    return bytes;
}

} // namespace center
