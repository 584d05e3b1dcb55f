// The NBP packet, carried as DDP type 2 to and from socket 2. Byte 0 holds the function in its
// high nibble and the tuple count in its low nibble, byte 1 the NBP id that pairs replies with
// their lookup; then the tuples, each an address (network, node, socket), an enumerator and a
// name as three length-prefixed strings. Decoding reads only the bytes it is given and refuses,
// with an error value, anything a peer should not have sent.
#pragma once

#include "atalk/ddp.h"
#include "atalk/entity.h"
#include "wire/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace atalk {

constexpr std::uint8_t NBP_DDP_TYPE = DDP_TYPE_NBP;
constexpr std::uint8_t NBP_SOCKET = DDP_SOCKET_NBP;
constexpr std::size_t NBP_MAX_TUPLES = 15; // what the 4-bit count can say
constexpr std::size_t NBP_MAX_PACKET_BYTES = DDP_MAX_DATA;
constexpr std::size_t NBP_HEADER_BYTES = 2;
constexpr std::size_t NBP_TUPLE_ADDRESS_BYTES = 5; // network (2), node, socket, enumerator

enum class NbpFunction : std::uint8_t {
    broadcast_request = 1, // BrRq: a node asks a router to look a name up
    lookup = 2,            // LkUp
    lookup_reply = 3,      // LkUp-Reply
    forward_request = 4,   // FwdReq: a router hands a lookup to another router
};

struct NbpTuple {
    std::uint16_t network{0};
    std::uint8_t node{0};
    std::uint8_t socket{0};
    std::uint8_t enumerator{0}; // tells apart several names registered on one socket
    Entity entity{};
};

struct NbpPacket {
    NbpFunction function{NbpFunction::lookup};
    std::uint8_t id{0};
    std::vector<NbpTuple> tuples{};
};

enum class NbpError : std::uint8_t {
    none,
    shorter_than_header,     // fewer than the 2 bytes of function, count and id
    unknown_function,        // not BrRq, LkUp, LkUp-Reply or FwdReq
    no_tuples,               // a count of 0: nothing to look up or report
    too_many_tuples,         // more than the 15 a count can say
    truncated_tuple,         // the bytes end inside a tuple
    fewer_tuples_than_count, // the bytes end at a tuple boundary before the count is reached
    bytes_after_tuples,      // bytes are left over after the counted tuples
    string_too_long,         // a name part of more than 32 characters
    name_part_empty,         // an empty object or type
    packet_too_long,         // more than the 586 bytes of DDP data
};

// What went wrong, in words a person can act on ("" for none).
std::string_view describe(NbpError error);

// The packet's bytes, at most 586; refused when a name part is empty where it may not be or
// longer than 32 characters, with no tuple or more than 15, or when the whole is too long.
wire::Result<std::vector<std::uint8_t>, NbpError> encode_nbp(const NbpPacket& packet);

// The packet in a DDP datagram's data, read without going past the bytes given.
wire::Result<NbpPacket, NbpError> decode_nbp(std::span<const std::uint8_t> bytes);

} // namespace atalk
