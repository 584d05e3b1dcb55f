// One AppleTalk node on a link: it acquires a node number (LLAP lapENQ, and defends it with
// lapACK), sends and receives DDP datagrams on its sockets (static 1..127, dynamic 128..254),
// and answers echo requests on socket 4. The same node serves the driver inside the virtual PC
// and host programs; it sees the world only through a Link and an EventClock.
#pragma once

#include "atalk/clock.h"
#include "atalk/ddp.h"
#include "atalk/link.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string_view>

namespace atalk {

struct NodeSettings {
    // The node number tried first; 0 picks one at random from the range below.
    std::uint8_t preferred_node = 0;
    // Servers take numbers 128..254 by convention, other nodes 1..127.
    bool server = false;
    // lapENQs sent for a tentative number before it is taken as owned.
    std::uint32_t enq_transmissions = 8;
    std::uint64_t enq_interval_cycles = CYCLES_PER_SECOND / 4;
    std::uint64_t seed = 1;
};

// What the node threw away, by reason.
struct NodeCounters {
    std::uint64_t malformed = 0;    // not a frame, or a DDP header that does not hold
    std::uint64_t bad_checksum = 0; // a nonzero DDP checksum that the bytes do not give
    std::uint64_t not_for_us = 0;   // another node's or another network's datagram
    std::uint64_t no_socket = 0;    // for a socket that nobody has open
};

enum class NodeError : std::uint8_t {
    none,
    not_ready,        // no node number owned yet
    socket_in_use,    // the static socket asked for is open already
    no_free_socket,   // every dynamic socket is open
    not_a_socket,     // 0 or 255 where a socket is wanted, or a static one out of range
    datagram_refused, // the datagram cannot be sent (too long, a hop count too big)
    frame_refused,    // the frame is longer than a link carries
};
std::string_view describe(NodeError error);

class Node {
public:
    using Receive = std::function<void(const ReceivedDdp&)>;

    Node(EventClock& clock, Link& link, NodeSettings settings = {});
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Starts acquiring a node number; `ready` is called once it is owned.
    void start(std::function<void(std::uint8_t node)> ready = {});
    bool ready() const { return owned_; }
    std::uint8_t node_number() const { return node_; }
    std::uint16_t network() const { return network_; }
    void set_network(std::uint16_t network) { network_ = network; }
    // The router that datagrams for other networks go to at the link level (none: they go to
    // the destination node as if it were on this segment, which reaches nobody off it).
    void set_router(std::optional<std::uint8_t> router) { router_ = router; }

    // Opens `socket` (1..127), or with 0 the first free dynamic socket (128..254): the socket
    // number, or why not.
    wire::Result<std::uint8_t, NodeError> open_socket(std::uint8_t socket, Receive receive);
    void close_socket(std::uint8_t socket);
    bool socket_open(std::uint8_t socket) const { return sockets_.count(socket) != 0; }

    // Sends from the datagram's source socket to its destination, with this node's number and
    // network as the source. A short header within the network unless a checksum is wanted.
    NodeError send(DdpDatagram datagram, DdpChecksum checksum = DdpChecksum::none);

    const NodeCounters& counters() const { return counters_; }

private:
    void try_number(std::uint8_t node);
    void send_enq(std::uint32_t generation, std::uint32_t left);
    void pick_another();
    void receive(const Frame& bytes);
    void receive_ddp(const LlapFrame& frame);
    void answer_echo(const ReceivedDdp& request);
    NodeError put_on_link(const LlapFrame& frame);

    EventClock& clock_;
    Link& link_;
    NodeSettings settings_;
    std::mt19937_64 random_;
    std::function<void(std::uint8_t)> on_ready_;
    std::uint8_t node_ = LLAP_NODE_UNKNOWN;
    std::uint16_t network_ = 0;
    std::optional<std::uint8_t> router_;
    bool owned_ = false;
    bool acquiring_ = false;
    // Bumped at each new tentative number, so that the lapENQs of an abandoned one stop.
    std::uint32_t generation_ = 0;
    std::uint32_t tried_ = 0;
    std::map<std::uint8_t, Receive> sockets_;
    NodeCounters counters_;
};

} // namespace atalk
