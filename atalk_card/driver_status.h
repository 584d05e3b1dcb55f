// Every status the AppleTalk driver writes into a parameter block. Success is 0, failures are
// negative. A command the driver does not serve leaves the status as the caller set it, which
// is how a caller that presets -1 tells "not processed".
#pragma once

#include <cstdint>

namespace atalk_card {

constexpr std::int16_t STATUS_OK = 0;
// What command 3 answers when set to: the driver did not process it (the field stays -1).
constexpr std::int16_t STATUS_NOT_PROCESSED = -1;
// Refused by a setting for tests, or because the driver cannot take it now.
constexpr std::int16_t STATUS_REFUSED = -2;
// The block is still the driver's: an armed timer, an outstanding lookup.
constexpr std::int16_t STATUS_BLOCK_HELD = -3;
// A cancel for a timer block that is not armed.
constexpr std::int16_t STATUS_NOT_ARMED = -4;
// The driver has no node number on the network yet.
constexpr std::int16_t STATUS_NOT_READY = -5;
// A close for a socket that is not open.
constexpr std::int16_t STATUS_NOT_OPEN = -6;
// A DDP write of more than 586 bytes of data.
constexpr std::int16_t STATUS_TOO_LONG = -7;
// An NBP lookup whose entity is not a name (a part over 32 characters).
constexpr std::int16_t STATUS_BAD_NAME = -8;
// An NBP lookup that found nothing in all its transmissions.
constexpr std::int16_t STATUS_NOT_FOUND = -9;
// Command 3 before the network is initialised: command 1 comes next.
constexpr std::int16_t STATUS_NOT_INITIALISED = -123;

} // namespace atalk_card
