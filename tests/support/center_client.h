// A scripted client of the mail center's packet server: a host node on a segment that looks
// the center up by NBP and sends the packets a TLKWATCH session sends, built byte by byte from
// the packet layout, and keeps every datagram that reaches its socket. Its tests and the
// benchmark script the exchange with it and look at what came back.
#pragma once

#include "atalk/clock.h"
#include "atalk/link.h"
#include "atalk/nbp_service.h"
#include "atalk/node.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

using Body = std::vector<std::uint8_t>;

// Bodies as a watcher builds them: every number big-endian.
Body client_header(std::uint8_t type, std::uint16_t session, std::uint16_t peer_session,
                   std::uint32_t sequence, std::size_t bytes = 10);
Body open_body(std::uint16_t session, std::uint16_t version = 5, std::uint32_t uptime = 3600);
Body reset_body(std::uint16_t session, std::uint16_t peer_session);
Body begin_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence);
Body query_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence,
                std::uint32_t mailbox_id);
Body notice_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence);
Body mail_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence,
               std::uint32_t mailbox_id, std::uint32_t mail_id, std::int16_t fetch_word = -1);
Body fetch_body(std::uint16_t session, std::uint16_t peer_session, std::uint32_t sequence);

// Fields of a received body; 0 (or "") where the body is too short for them.
std::uint8_t type_of(const Body& body);
std::uint16_t word_at(const Body& body, std::size_t offset);
std::uint32_t long_at(const Body& body, std::size_t offset);
// The length-prefixed text at `offset`, as compose_notice takes it.
std::string counted_at(const Body& body, std::size_t offset);

struct Heard {
    atalk::DdpAddress from;
    std::uint8_t ddp_type = 0;
    Body body;
};

class ScriptedClient {
public:
    ScriptedClient(atalk::EventClock& clock, atalk::Link& link, std::uint8_t node,
                   std::uint16_t session_word);

    // Starts acquiring the node number and opens the client's socket; run the clock after.
    void start();
    // Starts a lookup; its first match becomes the server once the clock has run.
    void look_up(const atalk::Entity& name);
    const std::optional<std::vector<atalk::NbpMatch>>& lookup_result() const { return found_; }

    void send(const Body& body, std::uint8_t ddp_type = 0xA8);
    // What reached the socket since the last call.
    std::vector<Heard> take();

    atalk::Node& node() { return node_; }
    atalk::DdpAddress address() const;

    // The session as the client keeps it.
    atalk::DdpAddress server{};
    std::uint16_t session = 0;        // the client's session word
    std::uint16_t center_session = 0; // from MC_OPEN_REPLY
    std::uint32_t counter = 0xFFFFFFFF;

private:
    atalk::Node node_;
    atalk::NbpService nbp_;
    std::uint8_t socket_ = 0;
    std::vector<Heard> heard_;
    std::optional<std::vector<atalk::NbpMatch>> found_;
};

} // namespace test_support
