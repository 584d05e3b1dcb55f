// NBP on a node: a table of the names registered on the node's sockets, answers to lookups
// for them (from a node's broadcast or a router's forwarded lookup), and lookups of its own,
// retried at an interval up to a count of transmissions until enough matches are in. With a
// router heard, a lookup goes to the router as a broadcast request; without one it is
// broadcast on the segment.
#pragma once

#include "atalk/clock.h"
#include "atalk/entity.h"
#include "atalk/nbp.h"
#include "atalk/node.h"
#include "atalk/router_watch.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace atalk {

struct NbpMatch {
    DdpAddress address;
    std::uint8_t enumerator = 0;
    Entity entity;
    bool operator==(const NbpMatch& other) const {
        return address == other.address && enumerator == other.enumerator &&
               entity.object == other.entity.object && entity.type == other.entity.type &&
               entity.zone == other.entity.zone;
    }
};

struct LookupSettings {
    std::size_t max_matches = 1;
    std::uint64_t interval_cycles = CYCLES_PER_SECOND;
    std::uint32_t transmissions = 3; // LkUps sent in all
};

enum class RegisterError : std::uint8_t { none, bad_name, wildcard, taken, no_such_socket };
std::string_view describe(RegisterError error);

class NbpService {
public:
    using LookupDone = std::function<void(const std::vector<NbpMatch>& matches)>;

    // Opens the NBP socket (2) on `node`. `router` may be null: a node that never hears one.
    NbpService(EventClock& clock, Node& node, const RouterWatch* router, std::string own_zone);
    NbpService(const NbpService&) = delete;
    NbpService& operator=(const NbpService&) = delete;

    RegisterError register_name(const Entity& name, std::uint8_t socket);
    bool remove_name(const Entity& name);

    // Starts a lookup of `pattern`; `done` is called once with the distinct matches, when
    // there are enough of them or the last transmission's interval has passed. Its id.
    std::uint8_t lookup(const Entity& pattern, const LookupSettings& settings, LookupDone done);
    // Drops a lookup without calling its `done`.
    void cancel_lookup(std::uint8_t id);

    std::uint64_t malformed() const { return malformed_; }

private:
    struct Registered {
        Entity name;
        std::uint8_t socket = 0;
        std::uint8_t enumerator = 0;
    };
    struct Pending {
        Entity pattern;
        LookupSettings settings;
        LookupDone done;
        std::vector<NbpMatch> matches;
        std::uint32_t sent = 0;
    };
    void receive(const ReceivedDdp& datagram);
    void answer(const NbpPacket& packet);
    void collect(const NbpPacket& packet);
    void transmit(std::uint8_t id);
    void finish(std::uint8_t id);
    void send_packet(const NbpPacket& packet, DdpAddress to);

    EventClock& clock_;
    Node& node_;
    const RouterWatch* router_;
    std::string own_zone_;
    std::vector<Registered> names_;
    std::map<std::uint8_t, Pending> lookups_;
    std::uint8_t next_id_ = 1;
    std::uint64_t malformed_ = 0;
};

} // namespace atalk
