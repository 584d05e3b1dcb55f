// LLAP, the LocalTalk link access protocol: a frame is destination node, source node, LLAP type
// and up to 600 bytes of data. Every link under the node stack carries these frames as bytes.
#pragma once

#include "wire/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace atalk {

constexpr std::uint8_t LLAP_TYPE_DDP_SHORT = 0x01;
constexpr std::uint8_t LLAP_TYPE_DDP_LONG = 0x02;
// Dynamic node acquisition: a node asks whether a tentative node is taken (lapENQ, destination =
// source = the tentative node), and the owner of that node answers lapACK.
constexpr std::uint8_t LLAP_TYPE_ENQ = 0x81;
constexpr std::uint8_t LLAP_TYPE_ACK = 0x82;

constexpr std::uint8_t LLAP_NODE_UNKNOWN = 0x00;
constexpr std::uint8_t LLAP_NODE_BROADCAST = 0xFF;

constexpr std::size_t LLAP_HEADER_SIZE = 3;
constexpr std::size_t LLAP_MAX_DATA = 600;
constexpr std::size_t LLAP_MAX_FRAME = LLAP_HEADER_SIZE + LLAP_MAX_DATA;

struct LlapFrame {
    std::uint8_t dst_node{LLAP_NODE_UNKNOWN};
    std::uint8_t src_node{LLAP_NODE_UNKNOWN};
    std::uint8_t type{0};
    std::vector<std::uint8_t> data{};

    bool operator==(const LlapFrame&) const = default;
};

enum class LlapError : std::uint8_t {
    frame_too_short, // fewer bytes than the 3-byte header
    frame_too_long,  // more than 600 bytes of data behind the header
};

std::string_view describe(LlapError error);

// The frame as it goes on a link; refused when its data is longer than 600 bytes.
wire::Result<std::vector<std::uint8_t>, LlapError> encode_llap(const LlapFrame& frame);

// A frame from a link's bytes; refused when shorter than the header or longer than the largest.
wire::Result<LlapFrame, LlapError> decode_llap(std::span<const std::uint8_t> bytes);

} // namespace atalk
