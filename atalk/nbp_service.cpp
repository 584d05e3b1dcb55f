#include "atalk/nbp_service.h"

#include <algorithm>

namespace atalk {

std::string_view describe(RegisterError error) {
    switch (error) {
    case RegisterError::none:
        return "no error";
    case RegisterError::bad_name:
        return "not an NBP name (each part 1 to 32 characters, the zone at most 32)";
    case RegisterError::wildcard:
        return "a name with '=' as its object or type cannot be registered";
    case RegisterError::taken:
        return "the name is registered already";
    case RegisterError::no_such_socket:
        return "no socket of that number is open on the node";
    }
    return "unknown error";
}

NbpService::NbpService(EventClock& clock, Node& node, const RouterWatch* router,
                       std::string own_zone)
    : clock_(clock), node_(node), router_(router), own_zone_(std::move(own_zone)) {
    // The static socket only this part of the node opens, so it is free.
    (void)node_.open_socket(NBP_SOCKET, [this](const ReceivedDdp& d) { receive(d); });
}

RegisterError NbpService::register_name(const Entity& name, std::uint8_t socket) {
    if (check_entity(name) != NameError::none)
        return RegisterError::bad_name;
    if (has_wildcard(name))
        return RegisterError::wildcard;
    if (!node_.socket_open(socket))
        return RegisterError::no_such_socket;
    std::uint8_t enumerator = 0;
    for (const Registered& known : names_) {
        if (names_equal(known.name.object, name.object) && names_equal(known.name.type, name.type))
            return RegisterError::taken;
        if (known.socket == socket)
            enumerator =
                static_cast<std::uint8_t>(std::max<unsigned>(enumerator, known.enumerator + 1u));
    }
    names_.push_back(Registered{name, socket, enumerator});
    return RegisterError::none;
}

bool NbpService::remove_name(const Entity& name) {
    const auto before = names_.size();
    std::erase_if(names_, [&](const Registered& known) {
        return names_equal(known.name.object, name.object) &&
               names_equal(known.name.type, name.type);
    });
    return names_.size() != before;
}

void NbpService::receive(const ReceivedDdp& received) {
    if (received.datagram.ddp_type != NBP_DDP_TYPE) {
        ++malformed_;
        return;
    }
    const auto packet = decode_nbp(received.datagram.data);
    if (!packet) {
        ++malformed_;
        return;
    }
    switch (packet->function) {
    case NbpFunction::lookup: // a node's broadcast, or a router handing on a request
        answer(*packet);
        return;
    case NbpFunction::lookup_reply:
        collect(*packet);
        return;
    case NbpFunction::broadcast_request:
    case NbpFunction::forward_request:
        return; // for routers
    }
}

void NbpService::answer(const NbpPacket& packet) {
    const NbpTuple& asked = packet.tuples.front();
    if (!zone_answers(asked.entity.zone, router_ != nullptr && router_->router().has_value(),
                      own_zone_))
        return;
    NbpPacket reply{NbpFunction::lookup_reply, packet.id, {}};
    for (const Registered& known : names_) {
        if (!entity_matches(asked.entity, known.name) || reply.tuples.size() == NBP_MAX_TUPLES)
            continue;
        Entity name = known.name;
        name.zone = own_zone_.empty() ? std::string(NBP_OWN_ZONE) : own_zone_;
        reply.tuples.push_back(
            NbpTuple{node_.network(), node_.node_number(), known.socket, known.enumerator, name});
    }
    if (reply.tuples.empty())
        return;
    send_packet(reply, DdpAddress{asked.network, asked.node, asked.socket});
}

void NbpService::collect(const NbpPacket& packet) {
    const auto found = lookups_.find(packet.id);
    if (found == lookups_.end())
        return; // late, or for a lookup that has ended
    Pending& pending = found->second;
    for (const NbpTuple& tuple : packet.tuples) {
        const NbpMatch match{DdpAddress{tuple.network, tuple.node, tuple.socket}, tuple.enumerator,
                             tuple.entity};
        if (!entity_matches(pending.pattern, tuple.entity) ||
            std::find(pending.matches.begin(), pending.matches.end(), match) !=
                pending.matches.end())
            continue;
        pending.matches.push_back(match);
    }
    if (pending.matches.size() >= pending.settings.max_matches)
        finish(packet.id);
}

std::uint8_t NbpService::lookup(const Entity& pattern, const LookupSettings& settings,
                                LookupDone done) {
    std::uint8_t id = next_id_;
    while (lookups_.count(id) != 0)
        ++id;
    next_id_ = static_cast<std::uint8_t>(id + 1);
    Pending& pending = lookups_[id] = Pending{pattern, settings, std::move(done), {}, 0};
    // This node's own names: its broadcast never comes back to it.
    for (const Registered& known : names_)
        if (entity_matches(pattern, known.name) &&
            zone_answers(pattern.zone, router_ != nullptr && router_->router().has_value(),
                         own_zone_))
            pending.matches.push_back(NbpMatch{
                DdpAddress{node_.network(), node_.node_number(), known.socket}, known.enumerator,
                Entity{known.name.object, known.name.type,
                       own_zone_.empty() ? std::string(NBP_OWN_ZONE) : own_zone_}});
    if (pending.matches.size() >= settings.max_matches) {
        clock_.schedule(clock_.now_cycles(), [this, id] { finish(id); });
        return id;
    }
    transmit(id);
    return id;
}

void NbpService::cancel_lookup(std::uint8_t id) {
    lookups_.erase(id);
}

void NbpService::transmit(std::uint8_t id) {
    const auto found = lookups_.find(id);
    if (found == lookups_.end())
        return;
    Pending& pending = found->second;
    if (pending.sent >= pending.settings.transmissions) {
        finish(id);
        return;
    }
    ++pending.sent;
    const bool via_router = router_ != nullptr && router_->router().has_value();
    NbpPacket packet{
        via_router ? NbpFunction::broadcast_request : NbpFunction::lookup,
        id,
        {NbpTuple{node_.network(), node_.node_number(), NBP_SOCKET, 0, pending.pattern}}};
    send_packet(packet, via_router ? DdpAddress{node_.network(), *router_->router(), NBP_SOCKET}
                                   : DdpAddress{0, LLAP_NODE_BROADCAST, NBP_SOCKET});
    // The lookup may have been finished by the packet's own echo; the timer then finds none.
    const std::uint32_t sent = pending.sent;
    clock_.schedule(clock_.now_cycles() + pending.settings.interval_cycles, [this, id, sent] {
        const auto still = lookups_.find(id);
        if (still != lookups_.end() && still->second.sent == sent)
            transmit(id);
    });
}

void NbpService::finish(std::uint8_t id) {
    const auto found = lookups_.find(id);
    if (found == lookups_.end())
        return;
    Pending done = std::move(found->second);
    lookups_.erase(found);
    if (done.done)
        done.done(done.matches);
}

void NbpService::send_packet(const NbpPacket& packet, DdpAddress to) {
    const auto bytes = encode_nbp(packet);
    if (!bytes)
        return; // the packet was built from names the table checked
    DdpDatagram datagram;
    datagram.dst = to;
    datagram.src.socket = NBP_SOCKET;
    datagram.ddp_type = NBP_DDP_TYPE;
    datagram.data = *bytes;
    node_.send(std::move(datagram));
}

} // namespace atalk
