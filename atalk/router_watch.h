// What a node that is not a router needs of routers: it hears RTMP data broadcast on socket 1,
// takes the network number from it and remembers the router, and forgets the router after 50 s
// without a word from it, going back to network 0.
#pragma once

#include "atalk/clock.h"
#include "atalk/node.h"

#include <cstdint>
#include <optional>

namespace atalk {

class RouterWatch {
public:
    static constexpr std::uint64_t FORGET_AFTER_CYCLES = 50 * CYCLES_PER_SECOND;

    // Opens the RTMP socket (1) on `node`.
    RouterWatch(EventClock& clock, Node& node);
    RouterWatch(const RouterWatch&) = delete;
    RouterWatch& operator=(const RouterWatch&) = delete;

    // The router's node ("A-ROUTER"), while one has been heard lately.
    std::optional<std::uint8_t> router() const { return router_; }

private:
    void heard(const ReceivedDdp& datagram);
    void check_silence(std::uint64_t heard_at);

    EventClock& clock_;
    Node& node_;
    std::optional<std::uint8_t> router_;
    std::uint64_t last_heard_ = 0;
};

} // namespace atalk
