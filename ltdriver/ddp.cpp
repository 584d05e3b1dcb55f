/*
 * Reads a received LLAP frame as a DDP datagram and computes the checksum a long header may carry.
 * Type, lengths and checksum are settled before the addresses are filled in, so `in` is complete
 * only when the verdict is ok.
 */
#include "ltdriver/ddp.h"

namespace ltdriver {

std::uint16_t ddp_checksum(const std::uint8_t* bytes, std::uint16_t length) {
    std::uint16_t sum = 0;
    for (std::uint16_t i = 0; i < length; ++i) {
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
        // The rotation makes byte order count: 01 02 gives 8, 02 01 gives 10.
        sum = static_cast<std::uint16_t>((sum << 1) | (sum >> 15));
    }
    // A 0 in the header's field means that no checksum was sent, so a computed 0 needs another
    // value.
    return sum == 0 ? 0xFFFF : sum;
}

DdpVerdict parse_ddp(const std::uint8_t* frame, std::uint16_t length, DdpIn& in) {
    if (length < 3)
        return DdpVerdict::malformed;
    const std::uint8_t type = frame[2];
    if (type != LLAP_DDP_SHORT && type != LLAP_DDP_LONG)
        return DdpVerdict::not_ddp;
    in.long_header = type == LLAP_DDP_LONG;
    const std::uint16_t header = in.long_header ? DDP_LONG_HEADER : DDP_SHORT_HEADER;
    if (length < 3 + header)
        return DdpVerdict::malformed;
    // The mask drops the hop count bits above the 10-bit length.
    const auto ddp_length =
        static_cast<std::uint16_t>(((frame[3] << 8) | frame[4]) & DDP_LENGTH_MASK);
    // The length counts the DDP header and the data; the frame must hold exactly that.
    if (ddp_length < header || 3 + ddp_length != length)
        return DdpVerdict::malformed;
    in.header_bytes = static_cast<std::uint16_t>(3 + header);
    in.data_length = static_cast<std::uint16_t>(ddp_length - header);
    if (in.data_length > DDP_MAX_DATA)
        return DdpVerdict::malformed;
    if (!in.long_header) {
        in.destination = DdpAddress{0, frame[0], frame[5]};
        in.source = DdpAddress{0, frame[1], frame[6]};
        in.ddp_type = frame[7];
        return DdpVerdict::ok;
    }
    const auto field = static_cast<std::uint16_t>((frame[5] << 8) | frame[6]);
    // The sum skips the length and checksum words, 4 bytes: with 10 data bytes, ddp_length is 23
    // and frame[7] to frame[25] are summed.
    if (field != 0 && ddp_checksum(frame + 7, static_cast<std::uint16_t>(ddp_length - 4)) != field)
        return DdpVerdict::bad_checksum;
    in.destination =
        DdpAddress{static_cast<std::uint16_t>((frame[7] << 8) | frame[8]), frame[11], frame[13]};
    in.source =
        DdpAddress{static_cast<std::uint16_t>((frame[9] << 8) | frame[10]), frame[12], frame[14]};
    in.ddp_type = frame[15];
    return DdpVerdict::ok;
}

} // namespace ltdriver
