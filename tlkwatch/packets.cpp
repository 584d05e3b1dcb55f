#include "tlkwatch/packets.h"

#include "resident/text.h"
#include "tlkwatch/body.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/wire_order.h"

namespace tlkwatch {

namespace {

// rx_header: the byte before the LAP header, the LAP header, then the DDP header.
constexpr std::uint16_t LAP_SOURCE_NODE = 2;
constexpr std::uint16_t LAP_TYPE = 3;
constexpr std::uint8_t LAP_SHORT_DDP = 1;
constexpr std::uint16_t SHORT_SOURCE_SOCKET = 7;
constexpr std::uint16_t SHORT_DDP_TYPE = 8;
constexpr std::uint16_t LONG_CHECKSUM = 6;
constexpr std::uint16_t LONG_SUMMED_FIRST = 8; // destination network through DDP type
constexpr std::uint16_t LONG_SUMMED_BYTES = 9;
constexpr std::uint16_t LONG_SOURCE_NETWORK = 10;
constexpr std::uint16_t LONG_SOURCE_NODE = 13;
constexpr std::uint16_t LONG_SOURCE_SOCKET = 15;
constexpr std::uint16_t LONG_DDP_TYPE = 16;

// The request tag goes on the wire as "KLVO"; kept as the stored bytes "OVLK" read as one
// host-order number, so that the request format's "L" puts it right.
constexpr std::uint32_t REQUEST_TAG =
    static_cast<std::uint32_t>('O') | static_cast<std::uint32_t>('V') << 8 |
    static_cast<std::uint32_t>('L') << 16 | static_cast<std::uint32_t>('K') << 24;
constexpr std::uint32_t BEGIN_CONSTANT = 14;
constexpr std::uint32_t OPEN_UPTIME_FACTOR = 3600;

// What each type's handler reads beyond the header: MC_OPEN_REPLY its status, a request
// answer its status word.
constexpr std::uint16_t OPEN_REPLY_BYTES = 12;
constexpr std::uint16_t ANSWER_BYTES = 16;

// Starts a packet of TLKWATCH's own: its length, the server as destination, the header.
std::uint8_t* start_packet(TlkData& d, PacketBlock& block, std::uint16_t length,
                           std::uint8_t type) {
    block.length = length;
    block.destination = d.session.server_address;
    std::uint8_t* body = body_of(d, block);
    put16(body, 0, type);
    put16(body, SESSION_OFFSET, d.session.session_id);
    put16(body, PEER_SESSION_OFFSET, d.session.peer_session_value);
    return body;
}

void finish_packet(pc::Platform& p, TlkData& d, PacketBlock& block, std::uint8_t format) {
    convert_wire_order(body_of(d, block), format);
    send_packet(p, d, block);
}

// Appends `text` at `at`; the position after it.
std::uint16_t append(char* out, std::uint16_t at, const char* text) {
    for (std::uint16_t i = 0; text[i] != '\0'; ++i)
        out[at++] = text[i];
    return at;
}

} // namespace

std::uint16_t least_bytes(std::uint8_t type) {
    switch (type) {
    case MC_RESET:
        return RESET_BYTES;
    case MC_OPEN_REPLY:
        return OPEN_REPLY_BYTES;
    case MC_REQUEST:
        return ANSWER_BYTES;
    default:
        return HEADER_BYTES;
    }
}

std::uint16_t ddp_checksum(std::uint16_t sum, const std::uint8_t* bytes, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
        sum = static_cast<std::uint16_t>(sum << 1 | sum >> 15);
    }
    return sum;
}

void prepare_packet_blocks(pc::Platform& p, TlkData& d) {
    d.tx_block.destination = d.session.server_address;
    d.tx_block.buffer = far_pointer(p, d, d.tx_buffer);
    d.rx_block.buffer = far_pointer(p, d, d.rx_buffer);
    d.probe_block.buffer = far_pointer(p, d, d.probe_buffer);
}

std::uint8_t* body_of(TlkData& d, PacketBlock& block) {
    if (&block == &d.rx_block)
        return d.rx_buffer;
    if (&block == &d.probe_block)
        return d.probe_buffer;
    return d.tx_buffer;
}

bool received_at_least(const PacketBlock& block, std::uint16_t bytes) {
    return block.length >= bytes;
}

std::uint16_t accept_datagram(pc::Platform&, TlkData& d) {
    const std::uint8_t* h = d.rx_header;
    PacketBlock& rx = d.rx_block;
    // More data than the buffer took was cut short: nothing of it can be trusted.
    if (rx.length > MAX_DDP_DATA)
        return 0;
    AtAddress source{};
    if (h[LAP_TYPE] == LAP_SHORT_DDP) {
        if (h[SHORT_DDP_TYPE] != CENTER_DDP_TYPE)
            return 0;
        source.node = h[LAP_SOURCE_NODE];
        source.socket = h[SHORT_SOURCE_SOCKET];
    } else {
        if (h[LONG_DDP_TYPE] != CENTER_DDP_TYPE)
            return 0;
        const std::uint16_t field = get_wire16(h, LONG_CHECKSUM);
        if (field != 0) {
            std::uint16_t sum = ddp_checksum(0, h + LONG_SUMMED_FIRST, LONG_SUMMED_BYTES);
            sum = ddp_checksum(sum, d.rx_buffer, rx.length);
            if (sum == 0)
                sum = 0xFFFF;
            if (sum != field)
                return 0;
        }
        source.network[0] = h[LONG_SOURCE_NETWORK];
        source.network[1] = h[LONG_SOURCE_NETWORK + 1];
        source.node = h[LONG_SOURCE_NODE];
        source.socket = h[LONG_SOURCE_SOCKET];
    }
    rx.destination = source;
    return 1;
}

void send_open(pc::Platform& p, TlkData& d) {
    McSession& s = d.session;
    s.session_id = static_cast<std::uint16_t>(s.session_id + 1);
    s.sequence_counter = 0xFFFFFFFFu; // the first request of the session carries 0
    std::uint8_t* body = start_packet(d, d.tx_block, HEADER_BYTES, MC_OPEN);
    put16(body, PEER_SESSION_OFFSET, PROTOCOL_VERSION);
    put32(body, SEQUENCE_OFFSET, s.timer_calls * OPEN_UPTIME_FACTOR);
    finish_packet(p, d, d.tx_block, MC_OPEN);
}

void send_probe(pc::Platform& p, TlkData& d) {
    std::uint8_t* body = start_packet(d, d.tx_block, HEADER_BYTES, MC_PROBE);
    put32(body, SEQUENCE_OFFSET, d.session.probe_value);
    finish_packet(p, d, d.tx_block, MC_PROBE);
}

void send_reset(pc::Platform& p, TlkData& d) {
    start_packet(d, d.tx_block, RESET_BYTES, MC_RESET);
    finish_packet(p, d, d.tx_block, MC_RESET);
}

void send_request(pc::Platform& p, TlkData& d, PacketBlock& block) {
    McSession& s = d.session;
    s.sequence_counter += 1;
    std::uint8_t* body = start_packet(d, block, REQUEST_BYTES, MC_REQUEST);
    put32(body, SEQUENCE_OFFSET, s.sequence_counter);
    put32(body, HEADER_BYTES, 0);
    // The sub-body at 14 is in wire order already.
    finish_packet(p, d, block, MC_REQUEST);
}

void send_next(pc::Platform& p, TlkData& d) {
    std::uint8_t* body = start_packet(d, d.tx_block, HEADER_BYTES, MC_NEXT);
    put32(body, SEQUENCE_OFFSET, d.session.sequence_counter);
    finish_packet(p, d, d.tx_block, MC_NEXT);
}

void send_fetch(pc::Platform& p, TlkData& d) {
    std::uint8_t* body = start_packet(d, d.tx_block, FETCH_BYTES, MC_FETCH);
    put32(body, SEQUENCE_OFFSET, d.session.sequence_counter);
    put16(body, 10, 0);
    put16(body, 12, 1);
    finish_packet(p, d, d.tx_block, MC_FETCH);
}

void put_begin(TlkData& d, PacketBlock& block) {
    std::uint8_t* body = body_of(d, block);
    put16(body, 14, REQ_BEGIN);
    put16(body, 16, 0);
    put32(body, 18, BEGIN_CONSTANT);
    convert_wire_order(body + SUB_BODY_OFFSET, FORMAT_BEGIN_REQUEST);
}

void put_query_ids(TlkData& d, PacketBlock& block) {
    std::uint8_t* body = body_of(d, block);
    put16(body, 14, REQ_QUERY_IDS);
    put16(body, 16, 0);
    put32(body, 18, d.session.mailbox_id);
    put32(body, 22, REQUEST_TAG);
    convert_wire_order(body + SUB_BODY_OFFSET, FORMAT_QUERY_IDS_REQUEST);
}

void put_get_notice(TlkData& d, PacketBlock& block) {
    std::uint8_t* body = body_of(d, block);
    put16(body, 14, REQ_GET_NOTICE);
    put16(body, 16, 0);
    convert_wire_order(body + SUB_BODY_OFFSET, FORMAT_GET_NOTICE_REQUEST);
}

void put_get_mail(TlkData& d, PacketBlock& block) {
    const McSession& s = d.session;
    std::uint8_t* body = body_of(d, block);
    put16(body, 14, REQ_GET_MAIL);
    put16(body, 16, 0);
    put32(body, 18, REQUEST_TAG);
    // Widened with its sign.
    const std::int32_t fetch = s.fetch_word;
    put32(body, 22, static_cast<std::uint32_t>(fetch));
    put32(body, 26, s.mailbox_id);
    put32(body, 30, s.newest_mail_id);
    put16(body, 34, 0xFFFF);
    put16(body, 36, 0);
    put16(body, 38, 1);
    convert_wire_order(body + SUB_BODY_OFFSET, FORMAT_GET_MAIL_REQUEST);
}

void prepare_reply(TlkData& d, PacketBlock& block, std::uint8_t type) {
    block.length = HEADER_BYTES;
    std::uint8_t* body = body_of(d, block);
    put16(body, 0, type);
    put16(body, SESSION_OFFSET, d.session.session_id);
    put16(body, PEER_SESSION_OFFSET, d.session.peer_session_value);
}

void send_in_place(pc::Platform& p, TlkData& d, PacketBlock& block) {
    std::uint8_t* body = body_of(d, block);
    // The type now in the buffer, in host order: its low byte comes first.
    convert_wire_order(body, body[0]);
    send_packet(p, d, block);
}

bool match_server(const TlkData& d, const AtAddress& source) {
    const AtAddress& server = d.session.server_address;
    if (source.node != server.node || source.socket != server.socket)
        return false;
    const bool same =
        source.network[0] == server.network[0] && source.network[1] == server.network[1];
    const bool disjoint = (source.network[0] & server.network[0]) == 0 &&
                          (source.network[1] & server.network[1]) == 0;
    return same || disjoint;
}

void compose_notice(TlkData& d, std::uint16_t kind, std::uint8_t* body) {
    const bool mail = kind == ST_MAIL;
    auto* counted =
        reinterpret_cast<char*>(body + (mail ? MAIL_SENDER_OFFSET : NOTICE_TEXT_OFFSET));
    resident::counted_to_text(counted);
    char* out = d.session.notice_text;
    const char* before = mail ? "* * * " : "New User Notice: ";
    const char* after = mail ? " has sent you new mail * * *" : " * * *";
    std::uint16_t at = append(out, 0, before);
    at = append(out, at, counted);
    at = append(out, at, after);
    out[at] = '\0';
}

} // namespace tlkwatch
