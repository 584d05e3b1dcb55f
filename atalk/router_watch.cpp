#include "atalk/router_watch.h"

#include "wire/big_endian.h"

namespace atalk {

namespace {
// RTMP data: the sender's network (16), the length of a node id in bits (8, always 8 here),
// the router's node, then routing tuples that a non-router node does not need.
constexpr std::size_t RTMP_HEADER_BYTES = 4;
constexpr std::uint8_t NODE_ID_BITS = 8;
} // namespace

RouterWatch::RouterWatch(EventClock& clock, Node& node) : clock_(clock), node_(node) {
    // The static socket only this part of the node opens, so it is free.
    (void)node_.open_socket(DDP_SOCKET_RTMP, [this](const ReceivedDdp& d) { heard(d); });
}

void RouterWatch::heard(const ReceivedDdp& received) {
    const DdpDatagram& d = received.datagram;
    if (d.ddp_type != DDP_TYPE_RTMP_DATA || d.data.size() < RTMP_HEADER_BYTES ||
        d.data[2] != NODE_ID_BITS)
        return;
    node_.set_network(*wire::be16_at(d.data, 0));
    router_ = d.data[3];
    node_.set_router(router_);
    last_heard_ = clock_.now_cycles();
    const std::uint64_t heard_at = last_heard_;
    clock_.schedule(heard_at + FORGET_AFTER_CYCLES, [this, heard_at] { check_silence(heard_at); });
}

void RouterWatch::check_silence(std::uint64_t heard_at) {
    if (last_heard_ != heard_at)
        return; // heard again since: a later check decides
    router_.reset();
    node_.set_router(std::nullopt);
    node_.set_network(0);
}

} // namespace atalk
