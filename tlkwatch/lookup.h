// Finding the mail center by an NBP lookup through the driver: its object name is center_id in
// 8 hex digits, its type "KelvoMC", its zone the launch block's (the first lookup) or the
// requester's own, "*" (the lookups after a lost link).
#pragma once

#include "pc/platform.h"
#include "tlkwatch/state.h"

#include <cstdint>

namespace tlkwatch {

constexpr std::uint16_t LOOKUP_SYNCHRONOUS = 0;
constexpr std::uint16_t LOOKUP_ASYNCHRONOUS = ASYNC_FLAG;

// Eight upper-case hex digits of `value`, leading zeros included; no terminator.
void format_hex8(std::uint32_t value, char* out);

// Builds the entity and issues the lookup. Synchronous: server_address takes the first
// address found, whatever the status, which is returned. Asynchronous: returns at once;
// relookup_complete takes the result. No asynchronous lookup is issued while the driver
// still holds the previous one.
std::uint16_t lookup_center(pc::Platform& p, TlkData& d, std::uint16_t mode);
std::uint16_t start_relookup(pc::Platform& p, TlkData& d);

// The asynchronous lookup's completion, a far routine the driver calls with DS on the block.
pc::Return relookup_complete(pc::Platform& p);

} // namespace tlkwatch
