// DDP as the driver speaks it: the short header (LLAP type 1, within the network, no
// checksum) and the long header (LLAP type 2) with its checksum, built into a frame and read
// out of one. Frames are plain byte arrays: destination node, source node, LLAP type, the
// DDP header, the data.
#pragma once

#include <cstdint>

namespace ltdriver {

constexpr std::uint8_t LLAP_DDP_SHORT = 0x01;
constexpr std::uint8_t LLAP_DDP_LONG = 0x02;
constexpr std::uint16_t DDP_SHORT_HEADER = 5;
constexpr std::uint16_t DDP_LONG_HEADER = 13;
constexpr std::uint16_t DDP_MAX_DATA = 586;
constexpr std::uint16_t DDP_LENGTH_MASK = 0x03FF;
constexpr std::uint16_t DDP_FRAME_BYTES = 3 + DDP_LONG_HEADER + DDP_MAX_DATA;

struct DdpAddress {
    std::uint16_t network;
    std::uint8_t node;
    std::uint8_t socket;
};

// The DDP checksum of the long header from its destination network on, through the data: each
// byte added, then the sum rotated left a bit; a result of 0 is sent as 0xFFFF.
std::uint16_t ddp_checksum(const std::uint8_t* bytes, std::uint16_t length);

struct DdpOut {
    DdpAddress destination;
    DdpAddress source;
    std::uint8_t ddp_type;
    bool long_header; // a checksum is wanted, or the destination is on another network
    bool checksum;
    // The node the frame goes to on the link: the destination, or a router for another network.
    std::uint8_t link_destination;
    const std::uint8_t* data; // read through `read_data`, so that it may lie in any memory
    std::uint16_t data_length;
};

// The frame for a datagram, into `frame` (DDP_FRAME_BYTES); its length, or 0 when the data is
// longer than a datagram carries. `read_data(i)` gives the i-th byte of the data.
template <class ReadData>
std::uint16_t build_ddp(std::uint8_t* frame, const DdpOut& out, ReadData read_data);

enum class DdpVerdict : std::uint8_t {
    ok,
    not_ddp,      // neither LLAP type 1 nor 2
    malformed,    // shorter than its header, or a length field that the frame does not hold
    bad_checksum, // a nonzero checksum that the bytes do not give
};

struct DdpIn {
    DdpAddress destination;
    DdpAddress source;
    std::uint8_t ddp_type;
    bool long_header;
    std::uint16_t header_bytes; // LLAP and DDP headers: where the data begins in the frame
    std::uint16_t data_length;
};

// Reads a frame's datagram; a short header takes its nodes from the LLAP header and gives
// network 0.
DdpVerdict parse_ddp(const std::uint8_t* frame, std::uint16_t length, DdpIn& in);

template <class ReadData>
std::uint16_t build_ddp(std::uint8_t* frame, const DdpOut& out, ReadData read_data) {
    if (out.data_length > DDP_MAX_DATA)
        return 0;
    const std::uint16_t header = out.long_header ? DDP_LONG_HEADER : DDP_SHORT_HEADER;
    const auto ddp_length = static_cast<std::uint16_t>(header + out.data_length);
    frame[0] = out.long_header ? out.link_destination : out.destination.node;
    frame[1] = out.source.node;
    frame[2] = out.long_header ? LLAP_DDP_LONG : LLAP_DDP_SHORT;
    frame[3] = static_cast<std::uint8_t>((ddp_length >> 8) & 0x03u); // hop count 0
    frame[4] = static_cast<std::uint8_t>(ddp_length & 0xFFu);
    std::uint8_t* data = frame + 3 + header;
    for (std::uint16_t i = 0; i < out.data_length; ++i)
        data[i] = read_data(i);
    if (!out.long_header) {
        frame[5] = out.destination.socket;
        frame[6] = out.source.socket;
        frame[7] = out.ddp_type;
        return static_cast<std::uint16_t>(3 + ddp_length);
    }
    frame[7] = static_cast<std::uint8_t>(out.destination.network >> 8);
    frame[8] = static_cast<std::uint8_t>(out.destination.network & 0xFFu);
    frame[9] = static_cast<std::uint8_t>(out.source.network >> 8);
    frame[10] = static_cast<std::uint8_t>(out.source.network & 0xFFu);
    frame[11] = out.destination.node;
    frame[12] = out.source.node;
    frame[13] = out.destination.socket;
    frame[14] = out.source.socket;
    frame[15] = out.ddp_type;
    const std::uint16_t sum =
        out.checksum ? ddp_checksum(frame + 7, static_cast<std::uint16_t>(ddp_length - 4)) : 0;
    frame[5] = static_cast<std::uint8_t>(sum >> 8);
    frame[6] = static_cast<std::uint8_t>(sum & 0xFFu);
    return static_cast<std::uint16_t>(3 + ddp_length);
}

} // namespace ltdriver
