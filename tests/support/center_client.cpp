/*
 * Builds the client's packets at fixed offsets in zero-filled bodies, and reads fields back out of
 * received ones. The body builders keep no state: the caller passes session words and sequence
 * numbers, and nothing advances them. The client itself needs its calls in order: start, time on
 * the clock, a lookup, time again, and then sends, which go to the address the lookup left in
 * server. Arriving datagrams pile up in one list until they are taken.
 */
#include "tests/support/center_client.h"

#include "wire/big_endian.h"

namespace test_support {

namespace {

constexpr std::size_t REQUEST_BYTES = 46;
constexpr std::uint8_t MC_OPEN = 0;
constexpr std::uint8_t MC_RESET = 4;
constexpr std::uint8_t MC_REQUEST = 5;
constexpr std::uint8_t MC_FETCH = 9;

// Copies four of the array's five bytes, leaving the closing NUL out; the caller must leave four
// bytes of room at offset.
void put_tag(Body& body, std::size_t offset) {
    const char tag[] = "KLVO";
    for (std::size_t i = 0; i < 4; ++i)
        body[offset + i] = static_cast<std::uint8_t>(tag[i]);
}

// Fields a builder doesn't set afterwards go out as zero.
Body request(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence,
             std::uint16_t code) {
    Body body = client_header(MC_REQUEST, session, peer_session, sequence, REQUEST_BYTES);
    wire::put_be16(body, 14, code);
    return body;
}

} // namespace

// The type is written as a 16-bit word, so its value lands in byte 1, where type_of looks for it.
Body client_header(std::uint8_t type, std::uint16_t session, std::uint16_t peer_session,
                   std::uint32_t sequence, std::size_t bytes) {
    Body body(bytes, 0);
    wire::put_be16(body, 0, type);
    wire::put_be16(body, 2, session);
    wire::put_be16(body, 4, peer_session);
    wire::put_be32(body, 6, sequence);
    return body;
}

// The version travels where other packets carry the peer's session word, and the uptime where they
// carry the sequence.
Body open_body(std::uint16_t session, std::uint16_t version, std::uint32_t uptime) {
    return client_header(MC_OPEN, session, version, uptime);
}

Body reset_body(std::uint16_t session, std::uint16_t peer_session) {
    return client_header(MC_RESET, session, peer_session, 0, 6);
}

Body begin_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence) {
    Body body = request(session, peer_session, sequence, 1);
    wire::put_be32(body, 18, 14);
    return body;
}

// Here the mailbox id comes before the tag; in mail_body the tag comes first, at 18, and the
// mailbox id follows at 26.
Body query_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence,
                std::uint32_t mailbox_id) {
    Body body = request(session, peer_session, sequence, 13);
    wire::put_be32(body, 18, mailbox_id);
    put_tag(body, 22);
    return body;
}

Body notice_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence) {
    return request(session, peer_session, sequence, 14);
}

Body mail_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence,
               std::uint32_t mailbox_id, std::uint32_t mail_id, std::int16_t fetch_word) {
    Body body = request(session, peer_session, sequence, 12);
    put_tag(body, 18);
    // Widened with its sign: the default -1 goes out as FF FF FF FF, not 00 00 FF FF.
    wire::put_be32(body, 22, static_cast<std::uint32_t>(static_cast<std::int32_t>(fetch_word)));
    wire::put_be32(body, 26, mailbox_id);
    wire::put_be32(body, 30, mail_id);
    wire::put_be16(body, 34, 0xFFFF);
    wire::put_be16(body, 36, 0);
    wire::put_be16(body, 38, 1);
    return body;
}

Body fetch_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence) {
    Body body = client_header(MC_FETCH, session, peer_session, sequence, 14);
    wire::put_be16(body, 12, 1);
    return body;
}

// A body under two bytes gives 0xFF, because 0 would read as MC_OPEN.
std::uint8_t type_of(const Body& body) {
    return body.size() >= 2 ? body[1] : 0xFF;
}

// A stored 0 and a missing field look alike here; check the body's size where that matters.
std::uint16_t word_at(const Body& body, std::size_t offset) {
    return wire::be16_at(body, offset).value_or(0);
}

std::uint32_t long_at(const Body& body, std::size_t offset) {
    return wire::be32_at(body, offset).value_or(0);
}

// A length of 5 at offset 38 needs a body of at least 38 + 1 + 5 = 44 bytes; a text cut short
// gives "" rather than its first part.
std::string counted_at(const Body& body, std::size_t offset) {
    if (offset >= body.size())
        return {};
    const std::size_t length = body[offset];
    if (body.size() < offset + 1 + length)
        return {};
    return std::string(body.begin() + static_cast<std::ptrdiff_t>(offset + 1),
                       body.begin() + static_cast<std::ptrdiff_t>(offset + 1 + length));
}

ScriptedClient::ScriptedClient(atalk::EventClock& clock, atalk::Link& link, std::uint8_t node,
                               std::uint16_t session_word)
    : session(session_word), node_(clock, link, atalk::NodeSettings{.preferred_node = node}),
      nbp_(clock, node_, nullptr, "") {}

void ScriptedClient::start() {
    node_.start();
    // The handler holds this, so the client must stay at its address once started. The socket
    // number returned is the source that send puts in each datagram.
    socket_ = *node_.open_socket(0, [this](const atalk::ReceivedDdp& received) {
        heard_.push_back(
            Heard{received.datagram.src, received.datagram.ddp_type, received.datagram.data});
    });
}

// While the lookup runs, the result is nullopt; an empty list means it ended without a match, and
// server then keeps its earlier address.
void ScriptedClient::look_up(const atalk::Entity& name) {
    found_.reset();
    nbp_.lookup(name, atalk::LookupSettings{1, atalk::CYCLES_PER_SECOND / 4, 7},
                [this](const std::vector<atalk::NbpMatch>& matches) {
                    found_ = matches;
                    if (!matches.empty())
                        server = matches.front().address;
                });
}

// The body goes out untouched, without a look at session or center_session, so a test can send
// wrong words on purpose.
void ScriptedClient::send(const Body& body, std::uint8_t ddp_type) {
    atalk::DdpDatagram datagram;
    datagram.dst = server;
    datagram.src.socket = socket_;
    datagram.ddp_type = ddp_type;
    datagram.data = body;
    node_.send(std::move(datagram));
}

std::vector<Heard> ScriptedClient::take() {
    std::vector<Heard> taken;
    taken.swap(heard_);
    return taken;
}

atalk::DdpAddress ScriptedClient::address() const {
    return atalk::DdpAddress{node_.network(), node_.node_number(), socket_};
}

} // namespace test_support
