// The fields of the driver's parameter blocks, by offset from the block's start: the command
// word at 0 and the status at 2 in every block, the rest by command.
#pragma once

#include <cstdint>

namespace atalk_card::block_field {

constexpr std::uint16_t STATUS = 2;
constexpr std::uint16_t STATUS_BYTES = 2;
constexpr std::uint16_t COMPLETION = 4;
constexpr std::uint16_t TIMER_UNITS = 12;
constexpr std::uint16_t BUFFER = 14; // command 3's buffer; command 7's timer block
constexpr std::uint16_t BUFFER_BYTES = 18;
// The DDP write's block: destination address, source socket, DDP type, buffer, length, and
// the checksum flag; the socket blocks' socket and listener.
constexpr std::uint16_t DESTINATION = 8;
constexpr std::uint16_t SOCKET = 12;
constexpr std::uint16_t DDP_TYPE = 13;
constexpr std::uint16_t LISTENER = 14;
constexpr std::uint16_t CHECKSUM_FLAG = 20;
// The NBP lookup's block: matches wanted, result buffer and its length (at BUFFER and
// BUFFER_BYTES), retry interval and count, the entity.
constexpr std::uint16_t MATCHES_WANTED = 12;
constexpr std::uint16_t RETRY_INTERVAL = 20;
constexpr std::uint16_t RETRY_COUNT = 21;
constexpr std::uint16_t ENTITY = 22;

} // namespace atalk_card::block_field
