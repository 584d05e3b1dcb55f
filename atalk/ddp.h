// DDP, the datagram delivery protocol: socket-to-socket datagrams of up to 586 bytes carried in
// LLAP frames, with a 5-byte short header (LLAP type 1, within one network, no checksum) or a
// 13-byte long header (LLAP type 2, with networks, hop count and an optional checksum).
#pragma once

#include "atalk/llap.h"
#include "wire/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace atalk {

constexpr std::size_t DDP_SHORT_HEADER_SIZE = 5;
constexpr std::size_t DDP_LONG_HEADER_SIZE = 13;
constexpr std::size_t DDP_MAX_DATA = 586;
// The 10-bit length field counts the header with the data.
constexpr std::uint16_t DDP_LENGTH_MASK = 0x03FF;
constexpr std::uint8_t DDP_MAX_HOP_COUNT = 15;

// Statically assigned sockets (1..127); 128..254 are handed out dynamically.
constexpr std::uint8_t DDP_SOCKET_RTMP = 1;
constexpr std::uint8_t DDP_SOCKET_NBP = 2;
constexpr std::uint8_t DDP_SOCKET_AEP = 4;
constexpr std::uint8_t DDP_SOCKET_ZIP = 6;
constexpr std::uint8_t DDP_FIRST_STATIC_SOCKET = 1;
constexpr std::uint8_t DDP_LAST_STATIC_SOCKET = 127;
constexpr std::uint8_t DDP_FIRST_DYNAMIC_SOCKET = 128;
constexpr std::uint8_t DDP_LAST_DYNAMIC_SOCKET = 254;

constexpr std::uint8_t DDP_TYPE_RTMP_DATA = 1;
constexpr std::uint8_t DDP_TYPE_NBP = 2;
constexpr std::uint8_t DDP_TYPE_ATP = 3;
constexpr std::uint8_t DDP_TYPE_AEP = 4;
constexpr std::uint8_t DDP_TYPE_RTMP_REQUEST = 5;
constexpr std::uint8_t DDP_TYPE_ZIP = 6;
// The packets between a mail watcher and its mail center.
constexpr std::uint8_t DDP_TYPE_MAIL_CENTER = 0xA8;

// A checksum field of 0 means that the sender computed none.
constexpr std::uint16_t DDP_NO_CHECKSUM = 0x0000;

struct DdpAddress {
    std::uint16_t network{0};
    std::uint8_t node{LLAP_NODE_UNKNOWN};
    std::uint8_t socket{0};

    bool operator==(const DdpAddress&) const = default;
};

// "network.node:socket", as the trace and the tools' logs write an address.
std::string address_text(const DdpAddress& address);

struct DdpDatagram {
    DdpAddress dst{};
    DdpAddress src{};
    std::uint8_t ddp_type{0};
    std::uint8_t hop_count{0};
    std::vector<std::uint8_t> data{};

    bool operator==(const DdpDatagram&) const = default;
};

enum class DdpHeader : std::uint8_t { short_header, long_header };
enum class DdpChecksum : std::uint8_t { none, compute };

// A datagram as it came off a link, with what its header said beyond the datagram itself.
struct ReceivedDdp {
    DdpDatagram datagram{};
    DdpHeader header{DdpHeader::short_header};
    // The checksum field when one was sent (long header, nonzero field) and matched.
    std::optional<std::uint16_t> checksum{};
};

enum class DdpError : std::uint8_t {
    not_ddp,           // the LLAP type is neither short nor long DDP
    header_truncated,  // fewer bytes than the header
    length_mismatch,   // the length field disagrees with the bytes of the frame
    data_too_long,     // more than 586 bytes of data
    hop_count_too_big, // more than the 4 bits of the field hold
    checksum_mismatch, // a nonzero checksum field that the bytes do not give
};

std::string_view describe(DdpError error);

// The DDP checksum of the bytes from the long header's destination network through the end of
// the data, as it goes in the field: a computed 0 is sent as 0xFFFF, since 0 means "none".
std::uint16_t ddp_checksum(std::span<const std::uint8_t> bytes);

// A short-header frame: its LLAP nodes are the datagram's nodes; the networks are not sent.
wire::Result<LlapFrame, DdpError> encode_ddp_short(const DdpDatagram& datagram);

// A long-header frame, addressed on the link to the datagram's destination node (a sender that
// goes through a router sets the frame's dst_node to the router's node).
wire::Result<LlapFrame, DdpError> encode_ddp_long(const DdpDatagram& datagram,
                                                  DdpChecksum checksum);

// The datagram in a frame of LLAP type 1 or 2. A short header takes its nodes from the LLAP
// header and gives networks 0 (this network). A nonzero checksum field is verified.
wire::Result<ReceivedDdp, DdpError> decode_ddp(const LlapFrame& frame);

} // namespace atalk
