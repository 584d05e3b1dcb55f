#include "atalk/node.h"

namespace atalk {

namespace {

constexpr std::uint8_t AEP_REQUEST = 1;
constexpr std::uint8_t AEP_REPLY = 2;
// Numbers tried before a node gives up on its range as full.
constexpr std::uint32_t MOST_TRIES = 254;

} // namespace

std::string_view describe(NodeError error) {
    switch (error) {
    case NodeError::none:
        return "no error";
    case NodeError::not_ready:
        return "the node has no node number yet";
    case NodeError::socket_in_use:
        return "the socket is open already";
    case NodeError::no_free_socket:
        return "every dynamic socket (128..254) is open";
    case NodeError::not_a_socket:
        return "not a socket that can be opened (1..127, or 0 for a dynamic one)";
    case NodeError::datagram_refused:
        return "the datagram cannot be sent (more than 586 bytes of data, or too many hops)";
    case NodeError::frame_refused:
        return "the frame is longer than a link carries";
    }
    return "unknown error";
}

Node::Node(EventClock& clock, Link& link, NodeSettings settings)
    : clock_(clock), link_(link), settings_(settings), random_(settings.seed) {
    link_.set_receiver([this](const Frame& frame) { receive(frame); });
    // Every node answers echo requests.
    sockets_[DDP_SOCKET_AEP] = [this](const ReceivedDdp& request) { answer_echo(request); };
}

void Node::start(std::function<void(std::uint8_t)> ready) {
    on_ready_ = std::move(ready);
    owned_ = false;
    acquiring_ = true;
    tried_ = 0;
    if (settings_.preferred_node != LLAP_NODE_UNKNOWN &&
        settings_.preferred_node != LLAP_NODE_BROADCAST)
        try_number(settings_.preferred_node);
    else
        pick_another();
}

void Node::pick_another() {
    const unsigned first = settings_.server ? 128 : 1;
    const unsigned last = settings_.server ? 254 : 127;
    if (++tried_ > MOST_TRIES) {
        acquiring_ = false; // a full range: the node stays without a number
        return;
    }
    std::uniform_int_distribution<unsigned> pick(first, last);
    std::uint8_t candidate = static_cast<std::uint8_t>(pick(random_));
    if (candidate == node_) // not the one just found taken
        candidate = static_cast<std::uint8_t>(candidate == last ? first : candidate + 1);
    try_number(candidate);
}

void Node::try_number(std::uint8_t node) {
    node_ = node;
    send_enq(++generation_, settings_.enq_transmissions);
}

void Node::send_enq(std::uint32_t generation, std::uint32_t left) {
    if (generation != generation_ || !acquiring_)
        return; // the number was found taken meanwhile
    if (left == 0) {
        acquiring_ = false;
        owned_ = true;
        if (on_ready_)
            on_ready_(node_);
        return;
    }
    put_on_link(LlapFrame{node_, node_, LLAP_TYPE_ENQ, {}});
    clock_.schedule(clock_.now_cycles() + settings_.enq_interval_cycles,
                    [this, generation, left] { send_enq(generation, left - 1); });
}

void Node::receive(const Frame& bytes) {
    const auto frame = decode_llap(bytes);
    if (!frame) {
        ++counters_.malformed;
        return;
    }
    switch (frame->type) {
    case LLAP_TYPE_ENQ:
    case LLAP_TYPE_ACK:
        if (frame->dst_node != node_)
            return;
        // Someone else asks for, or owns, the number this node is trying: it is taken.
        if (acquiring_)
            pick_another();
        else if (owned_ && frame->type == LLAP_TYPE_ENQ)
            put_on_link(LlapFrame{node_, node_, LLAP_TYPE_ACK, {}}); // defend it
        return;
    case LLAP_TYPE_DDP_SHORT:
    case LLAP_TYPE_DDP_LONG:
        receive_ddp(*frame);
        return;
    default:
        return; // other LLAP control frames mean nothing to a node
    }
}

void Node::receive_ddp(const LlapFrame& frame) {
    if (!owned_)
        return;
    if (frame.dst_node != node_ && frame.dst_node != LLAP_NODE_BROADCAST) {
        ++counters_.not_for_us;
        return;
    }
    const auto received = decode_ddp(frame);
    if (!received) {
        if (received.error() == DdpError::checksum_mismatch)
            ++counters_.bad_checksum;
        else
            ++counters_.malformed;
        return;
    }
    const DdpAddress& dst = received->datagram.dst;
    const bool our_node = dst.node == node_ || dst.node == LLAP_NODE_BROADCAST;
    const bool our_network = dst.network == 0 || dst.network == network_;
    if (!our_node || !our_network) {
        ++counters_.not_for_us;
        return;
    }
    const auto socket = sockets_.find(dst.socket);
    if (socket == sockets_.end()) {
        ++counters_.no_socket;
        return;
    }
    // A copy: the handler may close its own socket.
    const Receive handler = socket->second;
    handler(*received);
}

void Node::answer_echo(const ReceivedDdp& request) {
    const DdpDatagram& asked = request.datagram;
    if (asked.ddp_type != DDP_TYPE_AEP || asked.data.empty() || asked.data[0] != AEP_REQUEST)
        return;
    DdpDatagram reply;
    reply.dst = asked.src;
    reply.src.socket = DDP_SOCKET_AEP;
    reply.ddp_type = DDP_TYPE_AEP;
    reply.data = asked.data;
    reply.data[0] = AEP_REPLY;
    send(std::move(reply), request.header == DdpHeader::long_header && request.checksum
                               ? DdpChecksum::compute
                               : DdpChecksum::none);
}

wire::Result<std::uint8_t, NodeError> Node::open_socket(std::uint8_t socket, Receive receive) {
    if (socket == 0) {
        for (unsigned dynamic = DDP_FIRST_DYNAMIC_SOCKET; dynamic <= DDP_LAST_DYNAMIC_SOCKET;
             ++dynamic)
            if (sockets_.count(static_cast<std::uint8_t>(dynamic)) == 0) {
                sockets_[static_cast<std::uint8_t>(dynamic)] = std::move(receive);
                return static_cast<std::uint8_t>(dynamic);
            }
        return NodeError::no_free_socket;
    }
    if (socket > DDP_LAST_STATIC_SOCKET)
        return NodeError::not_a_socket;
    if (sockets_.count(socket) != 0)
        return NodeError::socket_in_use;
    sockets_[socket] = std::move(receive);
    return socket;
}

void Node::close_socket(std::uint8_t socket) {
    sockets_.erase(socket);
}

NodeError Node::send(DdpDatagram datagram, DdpChecksum checksum) {
    if (!owned_)
        return NodeError::not_ready;
    datagram.src.network = network_;
    datagram.src.node = node_;
    const bool within_network =
        datagram.dst.network == 0 || datagram.dst.network == network_ || network_ == 0;
    auto frame = within_network && checksum == DdpChecksum::none
                     ? encode_ddp_short(datagram)
                     : encode_ddp_long(datagram, checksum);
    if (!frame)
        return NodeError::datagram_refused;
    // A datagram for another network crosses the router: the link carries it to the router's
    // node, the DDP header still names the far node.
    if (!within_network && router_)
        frame->dst_node = *router_;
    return put_on_link(*frame);
}

NodeError Node::put_on_link(const LlapFrame& frame) {
    const auto bytes = encode_llap(frame);
    if (!bytes)
        return NodeError::frame_refused;
    link_.send(*bytes);
    return NodeError::none;
}

} // namespace atalk
