// The mail center's packets as they travel: DDP type 0xA8 datagrams between a watcher's
// dynamic socket and the center's, every number in them big-endian. Each body starts with a
// header: type (16 bits; receivers look at its low byte only), the sender's session word, the
// peer's session word (the protocol version in MC_OPEN) and a 32-bit sequence (an uptime value
// in MC_OPEN, the probe value in MC_PROBE and MC_PROBE_REPLY). MC_RESET stops after the two
// session words.
//
// The center's own codec: it is the watcher's peer and shares no code with it, only the
// layout below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace center {

using PacketBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t PROTOCOL_VERSION = 5;

enum McType : std::uint8_t {
    MC_OPEN = 0,
    MC_OPEN_REPLY = 1,
    MC_PROBE = 2,
    MC_PROBE_REPLY = 3,
    MC_RESET = 4,
    MC_REQUEST = 5,
    MC_ACK = 6,
    MC_NEXT = 7,
    MC_NEXT_REPLY = 8,
    MC_FETCH = 9,
    MC_TEXT = 10,
};

// The request code at body offset 14 of an MC_REQUEST; the answer puts its status there.
constexpr std::uint16_t REQ_BEGIN = 1;
constexpr std::uint16_t REQ_GET_MAIL = 12;
constexpr std::uint16_t REQ_QUERY_IDS = 13;
constexpr std::uint16_t REQ_GET_NOTICE = 14;

// Statuses, in MC_OPEN_REPLY and in request answers. A watcher resets on any nonzero status
// and tells its user of a problem when the same one comes twice in a row; 2 stops it for good.
constexpr std::uint16_t STATUS_OK = 0;
constexpr std::uint16_t STATUS_INCOMPATIBLE = 2;
// The center's own: the mailbox id names no user folder (or is above 0xFFFF).
constexpr std::uint16_t STATUS_NO_MAILBOX = 3;
// A mailbox file is missing, too short or holds what cannot be read as it should.
constexpr std::uint16_t STATUS_MAILBOX_DAMAGED = 4;
// The mail asked for is not in the user's index, or its record holds no sender.
constexpr std::uint16_t STATUS_NO_SUCH_MAIL = 5;
// A request code the center does not serve.
constexpr std::uint16_t STATUS_UNKNOWN_REQUEST = 6;

// Header fields.
constexpr std::size_t TYPE_OFFSET = 0;
constexpr std::size_t SESSION_OFFSET = 2;
constexpr std::size_t PEER_SESSION_OFFSET = 4;
constexpr std::size_t SEQUENCE_OFFSET = 6;
constexpr std::size_t RESET_BYTES = 6;
constexpr std::size_t HEADER_BYTES = 10;

// MC_OPEN_REPLY: the status after the header.
constexpr std::size_t OPEN_STATUS_OFFSET = 10;
constexpr std::size_t OPEN_REPLY_BYTES = 12;

// MC_REQUEST, both ways: a 32-bit word at 10, then the sub-body at 14.
constexpr std::size_t SUB_BODY_OFFSET = 14;
constexpr std::size_t REQUEST_BYTES = 46;
constexpr std::size_t QUERY_MAILBOX_OFFSET = 18; // REQ_QUERY_IDS: the mailbox id
constexpr std::size_t QUERY_TAG_OFFSET = 22;     // REQ_QUERY_IDS: "KLVO"
constexpr std::size_t MAIL_TAG_OFFSET = 18;      // REQ_GET_MAIL: "KLVO"
constexpr std::size_t MAIL_MAILBOX_OFFSET = 26;  // REQ_GET_MAIL: the mailbox id
constexpr std::size_t MAIL_ID_OFFSET = 30;       // REQ_GET_MAIL: the mail wanted
// The REQ_QUERY_IDS answer: the newest mail and new-user notice ids.
constexpr std::size_t ANSWER_MAIL_ID_OFFSET = 30;
constexpr std::size_t ANSWER_NOTICE_ID_OFFSET = 34;

// MC_FETCH: two words after the header.
constexpr std::size_t FETCH_BYTES = 14;

// MC_TEXT: two words after the header, then the notice text and the mail sender's name, each
// a length byte and its characters. A notice text longer than 25 characters runs over the
// sender's place, which only a mail's text uses.
constexpr std::size_t TEXT_NOTICE_OFFSET = 14;
constexpr std::size_t TEXT_SENDER_OFFSET = 40;
constexpr std::size_t TEXT_MAX_CHARS = 255;

// What a request or an answer carries as its tag, in this order on the wire.
constexpr std::string_view REQUEST_TAG = "KLVO";

struct McHeader {
    std::uint8_t type = 0; // the low byte of the type word
    std::uint16_t session = 0;
    std::uint16_t peer_session = 0;
    std::uint32_t sequence = 0; // 0 in an MC_RESET, which has none
};

// The header of a body; nullopt when the body is too short for it (6 bytes for MC_RESET,
// 10 for every other type).
std::optional<McHeader> read_header(std::span<const std::uint8_t> body);

// The fewest bytes a body of that type may have for the center to act on it: what a watcher
// sends. nullopt for a type the center never receives.
std::optional<std::size_t> least_bytes_received(std::uint8_t type);

// Bodies the center sends. `session` is the center's own session word, `peer_session` the
// client's.
PacketBytes make_header(std::uint8_t type, std::uint16_t session, std::uint16_t peer_session,
                        std::uint32_t sequence, std::size_t bytes = HEADER_BYTES);
PacketBytes make_open_reply(std::uint16_t session, std::uint16_t peer_session,
                            std::uint16_t status);
PacketBytes make_reset(std::uint16_t session, std::uint16_t peer_session);
// A request's answer: the request's sub-body given back with `status` in place of its code,
// so that a person reading a capture sees what was answered; `sequence` is the request's + 1.
PacketBytes make_answer(std::span<const std::uint8_t> request, std::uint16_t session,
                        std::uint32_t sequence, std::uint16_t status);
// The text the client's banner is composed from: the notice text at 14 or the sender's name at
// 40 (the other part empty), `characters` as stored, at most 255 of them.
enum class TextKind : std::uint8_t { notice, mail };
PacketBytes make_text(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence,
                      TextKind kind, std::string_view characters);

} // namespace center
