/*
 * Picks the id for a new mail from the index entries and the header's newest id, and tells whether
 * the new entry overwrites the last one. The next free id is worked out first, even when an id is
 * asked for, because a refusal suggests it. With entries 1, 2, 3 and a header naming 2, entry 3 is
 * a leftover: the next id is 3 again and it replaces that entry.
 */
#include "center/mail_id_choice.h"

#include "center/center_error.h"

#include <algorithm>
#include <limits>

namespace center {

namespace {

// A last entry that no header names was left by a post stopped before its header slot; the
// retried post takes its id again and its place, so it does not count as taken.
bool is_left_by_a_stopped_post(std::span<const IndexEntry> entries, std::uint32_t header_newest) {
    // Only the last entry is judged; an earlier one that differs from the header is normal.
    return !entries.empty() && entries.back().mail_id != header_newest;
}

// One more than the largest id the header or an entry carries.
std::optional<std::uint32_t> next_free_id(std::span<const IndexEntry> entries,
                                          std::uint32_t header_newest) {
    // Starting from the header's id covers an index that has lost entries: no entries and a header
    // naming 7 give 8.
    std::uint32_t largest = header_newest;
    std::span<const IndexEntry> counted = is_left_by_a_stopped_post(entries, header_newest)
                                              ? entries.first(entries.size() - 1)
                                              : entries;
    for (const IndexEntry& entry : counted) {
        largest = std::max(largest, entry.mail_id);
    }
    // Adding one to the largest 32-bit value would wrap to 0.
    if (largest == std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return largest + 1;
}

} // namespace

MailIdChoice choose_mail_id(std::span<const IndexEntry> entries, std::uint32_t header_newest,
                            std::optional<std::uint32_t> wanted,
                            const std::function<std::string(const IndexEntry&)>& describe) {
    const std::optional<std::uint32_t> next = next_free_id(entries, header_newest);
    MailIdChoice choice;
    if (wanted) {
        choice.mail_id = *wanted;
    } else if (next) {
        choice.mail_id = *next;
    } else {
        throw CenterError(ErrorKind::bad_input,
                          "the largest mail id in the mailbox is " +
                              std::to_string(std::numeric_limits<std::uint32_t>::max()) +
                              ", so the next one does not fit in 32 bits; give an id");
    }
    // Asking for 7 when the leftover carries 3 leaves the leftover in place, and it then counts as
    // taken below.
    choice.replaces_last_entry = is_left_by_a_stopped_post(entries, header_newest) &&
                                 entries.back().mail_id == choice.mail_id;
    std::span<const IndexEntry> taken =
        choice.replaces_last_entry ? entries.first(entries.size() - 1) : entries;
    // Only a wanted id can be found here: the next free id is above all counted entries, and a
    // leftover that carries it has been left out of `taken`.
    auto same = std::find_if(taken.begin(), taken.end(), [&](const IndexEntry& entry) {
        return entry.mail_id == choice.mail_id;
    });
    if (same != taken.end()) {
        const std::string id = std::to_string(choice.mail_id);
        std::string message = "mail " + id + " is already in the mailbox, " + describe(*same) +
                              " (" + std::string(INDEX_FILE_NAME) + " entry " +
                              std::to_string(same - taken.begin()) + "): a second mail " + id +
                              " would be announced as that one";
        message += next ? "; give another id, or none for the next free one (" +
                              std::to_string(*next) + ")"
                        : "; give another id";
        throw CenterError(ErrorKind::bad_input, message);
    }
    return choice;
}

} // namespace center
