// The statuses LTDRIVER writes into a parameter block, as the AppleTalk driver interface gives
// them: 0 for success, negative for failure. A command not served leaves the caller's status.
#pragma once

#include <cstdint>

namespace ltdriver {

constexpr std::int16_t ST_OK = 0;
constexpr std::int16_t ST_REFUSED = -2;    // no room for it now, or a name taken
constexpr std::int16_t ST_BLOCK_HELD = -3; // an armed timer, an outstanding lookup
constexpr std::int16_t ST_NOT_ARMED = -4;  // a cancel for a timer that is not armed
constexpr std::int16_t ST_NOT_READY = -5;  // no node id yet
constexpr std::int16_t ST_NOT_OPEN = -6;   // a socket that is not open
constexpr std::int16_t ST_TOO_LONG = -7;   // a write of more than 586 bytes of data
constexpr std::int16_t ST_BAD_NAME = -8;   // an entity that is not a name
constexpr std::int16_t ST_NOT_FOUND = -9;  // a lookup that found nothing, a name not registered

} // namespace ltdriver
