#include "center/packet_server/packets.h"

#include "wire/big_endian.h"

#include <algorithm>

namespace center {

namespace {

// Offset 12 of MC_TEXT: not read by a watcher; it tells a person reading a capture which text
// this is, in the numbers the watcher gives the two kinds.
constexpr std::uint16_t TEXT_KIND_NOTICE = 6;
constexpr std::uint16_t TEXT_KIND_MAIL = 7;
constexpr std::size_t TEXT_KIND_OFFSET = 12;

} // namespace

std::optional<McHeader> read_header(std::span<const std::uint8_t> body) {
    if (body.size() < RESET_BYTES)
        return std::nullopt;
    McHeader header;
    header.type = body[TYPE_OFFSET + 1];
    header.session = *wire::be16_at(body, SESSION_OFFSET);
    header.peer_session = *wire::be16_at(body, PEER_SESSION_OFFSET);
    if (header.type == MC_RESET)
        return header;
    const auto sequence = wire::be32_at(body, SEQUENCE_OFFSET);
    if (!sequence)
        return std::nullopt;
    header.sequence = *sequence;
    return header;
}

std::optional<std::size_t> least_bytes_received(std::uint8_t type) {
    switch (type) {
    case MC_OPEN:
    case MC_PROBE:
    case MC_PROBE_REPLY:
    case MC_ACK:
    case MC_NEXT:
        return HEADER_BYTES;
    case MC_RESET:
        return RESET_BYTES;
    case MC_REQUEST:
        return REQUEST_BYTES;
    case MC_FETCH:
        return FETCH_BYTES;
    default: // the center's own types, and numbers that are no type
        return std::nullopt;
    }
}

PacketBytes make_header(std::uint8_t type, std::uint16_t session, std::uint16_t peer_session,
                        std::uint32_t sequence, std::size_t bytes) {
    PacketBytes body(std::max(bytes, RESET_BYTES), 0);
    wire::put_be16(body, TYPE_OFFSET, type);
    wire::put_be16(body, SESSION_OFFSET, session);
    wire::put_be16(body, PEER_SESSION_OFFSET, peer_session);
    wire::put_be32(body, SEQUENCE_OFFSET, sequence); // refused, as it should be, in a reset
    return body;
}

PacketBytes make_open_reply(std::uint16_t session, std::uint16_t peer_session,
                            std::uint16_t status) {
    PacketBytes body = make_header(MC_OPEN_REPLY, session, peer_session, 0, OPEN_REPLY_BYTES);
    wire::put_be16(body, OPEN_STATUS_OFFSET, status);
    return body;
}

PacketBytes make_reset(std::uint16_t session, std::uint16_t peer_session) {
    return make_header(MC_RESET, session, peer_session, 0, RESET_BYTES);
}

PacketBytes make_answer(std::span<const std::uint8_t> request, std::uint16_t session,
                        std::uint32_t sequence, std::uint16_t status) {
    PacketBytes body(REQUEST_BYTES, 0);
    std::copy_n(request.begin(), std::min(request.size(), REQUEST_BYTES), body.begin());
    const std::uint16_t peer_session = wire::be16_at(request, SESSION_OFFSET).value_or(0);
    const PacketBytes header = make_header(MC_REQUEST, session, peer_session, sequence);
    std::copy(header.begin(), header.end(), body.begin());
    wire::put_be32(body, HEADER_BYTES, 0);
    wire::put_be16(body, SUB_BODY_OFFSET, status);
    return body;
}

PacketBytes make_text(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence,
                      TextKind kind, std::string_view characters) {
    const std::size_t count = std::min(characters.size(), TEXT_MAX_CHARS);
    const std::size_t at = kind == TextKind::mail ? TEXT_SENDER_OFFSET : TEXT_NOTICE_OFFSET;
    // Both length bytes are always there: the one not used says "empty".
    const std::size_t bytes = std::max(at + 1 + count, TEXT_SENDER_OFFSET + 1);
    PacketBytes body = make_header(MC_TEXT, session, peer_session, sequence, bytes);
    wire::put_be16(body, TEXT_KIND_OFFSET,
                   kind == TextKind::mail ? TEXT_KIND_MAIL : TEXT_KIND_NOTICE);
    body[at] = static_cast<std::uint8_t>(count);
    std::copy_n(characters.begin(), count, body.begin() + static_cast<std::ptrdiff_t>(at + 1));
    return body;
}

} // namespace center
