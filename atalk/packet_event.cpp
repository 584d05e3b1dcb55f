#include "atalk/packet_event.h"

#include "atalk/ddp.h"
#include "atalk/llap.h"
#include "atalk/nbp.h"
#include "wire/big_endian.h"
#include "wire/hex_text.h"

#include <string>

namespace atalk {

namespace {

// The mail-center packets' header: type word (its low byte is the type), the sender's session,
// the peer's session, then a 32-bit sequence (absent from the 6-byte reset).
constexpr std::size_t MC_SEQUENCE_OFFSET = 6;

nlohmann::json nbp_object(const std::vector<std::uint8_t>& data) {
    const auto packet = decode_nbp(data);
    if (!packet)
        return {{"error", std::string(describe(packet.error()))}};
    nlohmann::json tuples = nlohmann::json::array();
    for (const NbpTuple& t : packet->tuples)
        tuples.push_back({{"address", address_text({t.network, t.node, t.socket})},
                          {"enumerator", t.enumerator},
                          {"entity", format_entity(t.entity)}});
    return {
        {"function", static_cast<int>(packet->function)}, {"id", packet->id}, {"tuples", tuples}};
}

nlohmann::json mc_object(const std::vector<std::uint8_t>& data) {
    nlohmann::json mc;
    const auto session = wire::be16_at(data, 2);
    const auto peer = wire::be16_at(data, 4);
    if (data.size() < 2 || !session || !peer)
        return {{"error", "shorter than the packet header"}};
    mc["type"] = data[1];
    mc["session"] = *session;
    mc["peer_session"] = *peer;
    const auto sequence = wire::be32_at(data, MC_SEQUENCE_OFFSET);
    mc["sequence"] = sequence ? nlohmann::json(*sequence) : nlohmann::json(nullptr);
    return mc;
}

} // namespace

nlohmann::json packet_event(const Frame& frame, std::string_view link) {
    nlohmann::json event = {{"link", std::string(link)}};
    const auto llap = decode_llap(frame);
    if (!llap) {
        event["error"] = std::string(describe(llap.error()));
        return event;
    }
    event["llap"] = {{"dst", llap->dst_node}, {"src", llap->src_node}, {"type", llap->type}};
    if (llap->type != LLAP_TYPE_DDP_SHORT && llap->type != LLAP_TYPE_DDP_LONG)
        return event;
    const auto ddp = decode_ddp(*llap);
    if (!ddp) {
        event["error"] = std::string(describe(ddp.error()));
        return event;
    }
    const DdpDatagram& d = ddp->datagram;
    event["src"] = address_text(d.src);
    event["dst"] = address_text(d.dst);
    event["ddp_type"] = d.ddp_type;
    event["length"] = d.data.size();
    event["checksum"] = ddp->checksum ? nlohmann::json(*ddp->checksum) : nlohmann::json(nullptr);
    event["data"] = wire::hex_bytes(d.data);
    if (d.ddp_type == DDP_TYPE_NBP)
        event["nbp"] = nbp_object(d.data);
    else if (d.ddp_type == DDP_TYPE_MAIL_CENTER)
        event["mc"] = mc_object(d.data);
    return event;
}

} // namespace atalk
