#include "atalk/llap.h"

namespace atalk {

std::string_view describe(LlapError error) {
    switch (error) {
    case LlapError::frame_too_short:
        return "LLAP frame shorter than its 3-byte header";
    case LlapError::frame_too_long:
        return "LLAP frame carries more than 600 bytes of data";
    }
    return "unknown LLAP error";
}

wire::Result<std::vector<std::uint8_t>, LlapError> encode_llap(const LlapFrame& frame) {
    if (frame.data.size() > LLAP_MAX_DATA) {
        return LlapError::frame_too_long;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(LLAP_HEADER_SIZE + frame.data.size());
    bytes.push_back(frame.dst_node);
    bytes.push_back(frame.src_node);
    bytes.push_back(frame.type);
    bytes.insert(bytes.end(), frame.data.begin(), frame.data.end());
    return bytes;
}

wire::Result<LlapFrame, LlapError> decode_llap(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < LLAP_HEADER_SIZE) {
        return LlapError::frame_too_short;
    }
    if (bytes.size() > LLAP_MAX_FRAME) {
        return LlapError::frame_too_long;
    }
    LlapFrame frame;
    frame.dst_node = bytes[0];
    frame.src_node = bytes[1];
    frame.type = bytes[2];
    frame.data.assign(bytes.begin() + LLAP_HEADER_SIZE, bytes.end());
    return frame;
}

} // namespace atalk
