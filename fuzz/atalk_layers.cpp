// The AppleTalk layers over bytes from a link: the input as an LLAP frame, the DDP datagram in
// it, the NBP packet in that (and the input itself as NBP data). Whatever a decoder accepts
// must encode again and decode to the same thing; nothing may read past the bytes given.
#include "atalk/ddp.h"
#include "atalk/llap.h"
#include "atalk/nbp.h"
#include "fuzz/finding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

// Checks three codecs by decoding, encoding and comparing, with each layer feeding the next. The
// entry point tries the raw input as NBP, then as an LLAP frame, whose DDP datagram may lead into
// nbp_round_trip a second time. A refusal by a decoder ends that path quietly, while a broken rule
// aborts through fuzz::require. LLAP is compared byte for byte; DDP and NBP are compared by what
// they decode to.
bool same_entity(const atalk::Entity& a, const atalk::Entity& b) {
    return a.object == b.object && a.type == b.type && a.zone == b.zone;
}

// The sizes are compared first, which keeps b.tuples[i] in range below. Tuples are matched by
// position, so the same ones in another order count as a difference.
bool same_packet(const atalk::NbpPacket& a, const atalk::NbpPacket& b) {
    if (a.function != b.function || a.id != b.id || a.tuples.size() != b.tuples.size())
        return false;
    for (std::size_t i = 0; i < a.tuples.size(); ++i) {
        const atalk::NbpTuple& x = a.tuples[i];
        const atalk::NbpTuple& y = b.tuples[i];
        if (x.network != y.network || x.node != y.node || x.socket != y.socket ||
            x.enumerator != y.enumerator || !same_entity(x.entity, y.entity))
            return false;
    }
    return true;
}

void nbp_round_trip(std::span<const std::uint8_t> bytes) {
    const auto packet = atalk::decode_nbp(bytes);
    if (!packet)
        return;
    const auto encoded = atalk::encode_nbp(*packet);
    // The detail is built even when the check holds, so error() may only be asked for after
    // testing that there is one.
    fuzz::require(encoded.ok(), "a decoded NBP packet does not encode",
                  std::string(encoded ? "" : atalk::describe(encoded.error())));
    fuzz::require(encoded->size() <= atalk::NBP_MAX_PACKET_BYTES, "an NBP packet over 586 bytes");
    const auto again = atalk::decode_nbp(*encoded);
    fuzz::require(again.ok() && same_packet(*packet, *again),
                  "an NBP packet decodes to another after encoding");
}

void ddp_round_trip(const atalk::LlapFrame& frame) {
    const auto received = atalk::decode_ddp(frame);
    if (!received)
        return;
    const atalk::DdpDatagram& datagram = received->datagram;
    const bool long_header = received->header == atalk::DdpHeader::long_header;
    // Header kind and use of a checksum follow the received datagram, because both are compared
    // after the second decode.
    const auto encoded =
        long_header
            ? atalk::encode_ddp_long(datagram, received->checksum ? atalk::DdpChecksum::compute
                                                                  : atalk::DdpChecksum::none)
            : atalk::encode_ddp_short(datagram);
    fuzz::require(encoded.ok(), "a decoded DDP datagram does not encode");
    const auto again = atalk::decode_ddp(*encoded);
    fuzz::require(again.ok(), "an encoded DDP datagram does not decode");
    fuzz::require(again->datagram == datagram, "a DDP datagram decodes to another after encoding");
    fuzz::require(again->header == received->header, "a DDP header changes kind when encoded");
    fuzz::require(again->checksum == received->checksum, "a DDP checksum changes when encoded");
    if (datagram.ddp_type == atalk::NBP_DDP_TYPE)
        nbp_round_trip(datagram.data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    nbp_round_trip(bytes);
    const auto frame = atalk::decode_llap(bytes);
    if (!frame)
        return 0;
    const auto encoded = atalk::encode_llap(*frame);
    fuzz::require(encoded.ok(), "a decoded LLAP frame does not encode");
    // With both ends given, std::equal compares lengths too, so a lost or added trailing byte is
    // also a change.
    fuzz::require(std::equal(encoded->begin(), encoded->end(), bytes.begin(), bytes.end()),
                  "an LLAP frame changes when encoded again");
    ddp_round_trip(*frame);
    return 0;
}
