// LocalTalk over UDP: LLAP frames as UDP multicast datagrams to 239.192.76.84:1954 with TTL 1,
// each behind a 4-byte sender id, so that separate processes, and AppleTalk software that
// speaks the same convention, share one segment. Every process on the host shares the port;
// a link drops the frames that carry its own sender id (multicast loop returns them).
#pragma once

#include "atalk/link.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace atalk {

// The link could not be set up; the message says which step failed and why.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LtoudpSettings {
    // The interface that joins the group and sends: an IPv4 address of it, or "" for the
    // system's choice.
    std::string interface_address;
    // 0: one of this process's own, unique among its links and never 0.
    std::uint32_t sender_id = 0;
};

class LtoudpLink final : public Link {
public:
    static constexpr const char* GROUP = "239.192.76.84";
    static constexpr std::uint16_t PORT = 1954;

    // Throws LinkError when the socket cannot be set up.
    explicit LtoudpLink(const LtoudpSettings& settings = {});
    ~LtoudpLink() override;
    LtoudpLink(const LtoudpLink&) = delete;
    LtoudpLink& operator=(const LtoudpLink&) = delete;

    void send(const Frame& frame) override;
    void set_receiver(Receiver receiver) override { receiver_ = std::move(receiver); }

    // Hands every frame waiting to the receiver, first waiting up to `timeout_ms` for one to
    // come; the number handed over.
    std::size_t receive_waiting(int timeout_ms);
    // For a host program's own event loop: readable when a datagram waits.
    int descriptor() const { return socket_; }
    std::uint32_t sender_id() const { return sender_id_; }
    // Datagrams that were not a sender id and an LLAP frame, and frames of our own returned.
    std::uint64_t malformed() const { return malformed_; }
    std::uint64_t own_dropped() const { return own_dropped_; }

private:
    int socket_ = -1;
    std::uint32_t sender_id_ = 0;
    Receiver receiver_;
    std::uint64_t malformed_ = 0;
    std::uint64_t own_dropped_ = 0;
};

} // namespace atalk
