#include "atalk/ddp.h"

#include "wire/big_endian.h"

namespace atalk {

namespace {

// Offsets in the long header.
constexpr std::size_t LONG_LENGTH = 0;
constexpr std::size_t LONG_CHECKSUM = 2;
constexpr std::size_t LONG_DST_NETWORK = 4;
constexpr std::size_t LONG_SRC_NETWORK = 6;
constexpr std::size_t LONG_DST_NODE = 8;
constexpr std::size_t LONG_SRC_NODE = 9;
constexpr std::size_t LONG_DST_SOCKET = 10;
constexpr std::size_t LONG_SRC_SOCKET = 11;
constexpr std::size_t LONG_DDP_TYPE = 12;
// The checksum covers everything behind the length and checksum fields.
constexpr std::size_t LONG_CHECKSUMMED_FROM = LONG_DST_NETWORK;

// Offsets in the short header.
constexpr std::size_t SHORT_LENGTH = 0;
constexpr std::size_t SHORT_DST_SOCKET = 2;
constexpr std::size_t SHORT_SRC_SOCKET = 3;
constexpr std::size_t SHORT_DDP_TYPE = 4;

// The hop count sits in bits 10..13 of the first word, above the length.
constexpr unsigned HOP_COUNT_SHIFT = 10;
constexpr std::uint16_t HOP_COUNT_MASK = 0x0F;

std::uint16_t length_word(std::size_t header_size, std::size_t data_size, std::uint8_t hops) {
    auto length = static_cast<std::uint16_t>(header_size + data_size);
    return static_cast<std::uint16_t>(hops << HOP_COUNT_SHIFT | length);
}

// The bytes behind the header must be exactly what the length field says: a frame is never read
// past its end, and a frame with bytes the length does not account for is not trusted either.
std::optional<DdpError> check_length(std::span<const std::uint8_t> bytes, std::size_t header_size) {
    if (bytes.size() < header_size) {
        return DdpError::header_truncated;
    }
    auto length = static_cast<std::size_t>(*wire::be16_at(bytes, 0) & DDP_LENGTH_MASK);
    if (length != bytes.size()) {
        return DdpError::length_mismatch;
    }
    if (length - header_size > DDP_MAX_DATA) {
        return DdpError::data_too_long;
    }
    return std::nullopt;
}

wire::Result<ReceivedDdp, DdpError> decode_short(const LlapFrame& frame) {
    std::span<const std::uint8_t> bytes = frame.data;
    if (auto error = check_length(bytes, DDP_SHORT_HEADER_SIZE)) {
        return *error;
    }
    ReceivedDdp received;
    received.header = DdpHeader::short_header;
    auto& datagram = received.datagram;
    datagram.dst = {0, frame.dst_node, bytes[SHORT_DST_SOCKET]};
    datagram.src = {0, frame.src_node, bytes[SHORT_SRC_SOCKET]};
    datagram.ddp_type = bytes[SHORT_DDP_TYPE];
    datagram.data.assign(bytes.begin() + DDP_SHORT_HEADER_SIZE, bytes.end());
    return received;
}

wire::Result<ReceivedDdp, DdpError> decode_long(const LlapFrame& frame) {
    std::span<const std::uint8_t> bytes = frame.data;
    if (auto error = check_length(bytes, DDP_LONG_HEADER_SIZE)) {
        return *error;
    }
    ReceivedDdp received;
    received.header = DdpHeader::long_header;
    auto field = *wire::be16_at(bytes, LONG_CHECKSUM);
    if (field != DDP_NO_CHECKSUM) {
        if (ddp_checksum(bytes.subspan(LONG_CHECKSUMMED_FROM)) != field) {
            return DdpError::checksum_mismatch;
        }
        received.checksum = field;
    }
    auto& datagram = received.datagram;
    datagram.hop_count = static_cast<std::uint8_t>(
        *wire::be16_at(bytes, LONG_LENGTH) >> HOP_COUNT_SHIFT & HOP_COUNT_MASK);
    datagram.dst = {*wire::be16_at(bytes, LONG_DST_NETWORK), bytes[LONG_DST_NODE],
                    bytes[LONG_DST_SOCKET]};
    datagram.src = {*wire::be16_at(bytes, LONG_SRC_NETWORK), bytes[LONG_SRC_NODE],
                    bytes[LONG_SRC_SOCKET]};
    datagram.ddp_type = bytes[LONG_DDP_TYPE];
    datagram.data.assign(bytes.begin() + DDP_LONG_HEADER_SIZE, bytes.end());
    return received;
}

} // namespace

std::string_view describe(DdpError error) {
    switch (error) {
    case DdpError::not_ddp:
        return "LLAP frame is not a DDP datagram (type neither 1 nor 2)";
    case DdpError::header_truncated:
        return "DDP datagram shorter than its header";
    case DdpError::length_mismatch:
        return "DDP length field disagrees with the bytes of the frame";
    case DdpError::data_too_long:
        return "DDP data longer than 586 bytes";
    case DdpError::hop_count_too_big:
        return "DDP hop count larger than 15";
    case DdpError::checksum_mismatch:
        return "DDP checksum does not match the datagram";
    }
    return "unknown DDP error";
}

std::uint16_t ddp_checksum(std::span<const std::uint8_t> bytes) {
    std::uint16_t sum = 0;
    for (std::uint8_t byte : bytes) {
        sum = static_cast<std::uint16_t>(sum + byte);
        sum = static_cast<std::uint16_t>(sum << 1 | sum >> 15);
    }
    return sum == DDP_NO_CHECKSUM ? std::uint16_t{0xFFFF} : sum;
}

wire::Result<LlapFrame, DdpError> encode_ddp_short(const DdpDatagram& datagram) {
    if (datagram.data.size() > DDP_MAX_DATA) {
        return DdpError::data_too_long;
    }
    LlapFrame frame;
    frame.dst_node = datagram.dst.node;
    frame.src_node = datagram.src.node;
    frame.type = LLAP_TYPE_DDP_SHORT;
    auto& bytes = frame.data;
    bytes.resize(DDP_SHORT_HEADER_SIZE);
    wire::put_be16(bytes, SHORT_LENGTH,
                   length_word(DDP_SHORT_HEADER_SIZE, datagram.data.size(), 0));
    bytes[SHORT_DST_SOCKET] = datagram.dst.socket;
    bytes[SHORT_SRC_SOCKET] = datagram.src.socket;
    bytes[SHORT_DDP_TYPE] = datagram.ddp_type;
    bytes.insert(bytes.end(), datagram.data.begin(), datagram.data.end());
    return frame;
}

wire::Result<LlapFrame, DdpError> encode_ddp_long(const DdpDatagram& datagram,
                                                  DdpChecksum checksum) {
    if (datagram.data.size() > DDP_MAX_DATA) {
        return DdpError::data_too_long;
    }
    if (datagram.hop_count > DDP_MAX_HOP_COUNT) {
        return DdpError::hop_count_too_big;
    }
    LlapFrame frame;
    frame.dst_node = datagram.dst.node;
    frame.src_node = datagram.src.node;
    frame.type = LLAP_TYPE_DDP_LONG;
    auto& bytes = frame.data;
    bytes.resize(DDP_LONG_HEADER_SIZE);
    wire::put_be16(bytes, LONG_LENGTH,
                   length_word(DDP_LONG_HEADER_SIZE, datagram.data.size(), datagram.hop_count));
    wire::put_be16(bytes, LONG_CHECKSUM, DDP_NO_CHECKSUM);
    wire::put_be16(bytes, LONG_DST_NETWORK, datagram.dst.network);
    wire::put_be16(bytes, LONG_SRC_NETWORK, datagram.src.network);
    bytes[LONG_DST_NODE] = datagram.dst.node;
    bytes[LONG_SRC_NODE] = datagram.src.node;
    bytes[LONG_DST_SOCKET] = datagram.dst.socket;
    bytes[LONG_SRC_SOCKET] = datagram.src.socket;
    bytes[LONG_DDP_TYPE] = datagram.ddp_type;
    bytes.insert(bytes.end(), datagram.data.begin(), datagram.data.end());
    if (checksum == DdpChecksum::compute) {
        std::span<const std::uint8_t> summed(bytes);
        wire::put_be16(bytes, LONG_CHECKSUM, ddp_checksum(summed.subspan(LONG_CHECKSUMMED_FROM)));
    }
    return frame;
}

wire::Result<ReceivedDdp, DdpError> decode_ddp(const LlapFrame& frame) {
    switch (frame.type) {
    case LLAP_TYPE_DDP_SHORT:
        return decode_short(frame);
    case LLAP_TYPE_DDP_LONG:
        return decode_long(frame);
    default:
        return DdpError::not_ddp;
    }
}

std::string address_text(const DdpAddress& address) {
    return std::to_string(address.network) + "." + std::to_string(address.node) + ":" +
           std::to_string(address.socket);
}

} // namespace atalk
