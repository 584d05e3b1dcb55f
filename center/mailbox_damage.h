// What makes a mailbox file one that the store will not add to, and an index entry one that
// names no whole mail: said once for the store's posts, the report and the repair.
#pragma once

#include "center/mailbox_layout.h"
#include "wire/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace center {

// The complete entries that an index file of `size` bytes holds.
std::size_t index_entries_held(std::uint64_t size);

// Fails with what is wrong with an index of `size` bytes whose count word reads `count`: a
// negative count, or one beyond the entries the file holds (a post would write its entry past a
// gap that no reader could tell from entries). Goes through when another entry can follow the
// count.
wire::Result<void, std::string> check_index_count(std::int16_t count, std::uint64_t size);

// Fails with what keeps `entry` from naming a whole record of this store's layout in MSGS.DAT,
// whose bytes are `messages`: an offset that no record can have, a record that runs past the
// end of the file, one that carries another mail's id, or length bytes that do not fit it.
wire::Result<void, std::string> check_record(std::span<const std::uint8_t> messages,
                                             const IndexEntry& entry);

// Fails with what is wrong with `entry` when one of the entries before it carries its id: a
// watcher takes the first entry of an id, so this one is never read, and its mail is announced
// with the other's sender.
wire::Result<void, std::string> check_unique_id(const std::vector<IndexEntry>& before,
                                                const IndexEntry& entry);

} // namespace center
