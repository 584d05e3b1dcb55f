// What comes in through the socket listener's second phase, taken over by the session: the
// datagram checked as a mail-center packet, then handed in host order to its handler.
#include "resident/text.h"
#include "tlkwatch/packets.h"
#include "tlkwatch/session.h"
#include "tlkwatch/wire_order.h"

namespace tlkwatch {

pc::Return listener_finish(pc::Platform& p) {
    p.enable_interrupts();
    // DS is the segment of the receive buffer, which is TLKWATCH's.
    TlkData& d = tlk_data(p, p.registers().ds);
    if (accept_datagram(p, d) == 1)
        dispatch_packet(p, d);
    return pc::Return::far_return;
}

void dispatch_packet(pc::Platform& p, TlkData& d) {
    p.disable_interrupts();
    PacketBlock* block = &d.rx_block;
    if (d.rx_buffer[TYPE_LOW_BYTE] == MC_PROBE) {
        // A probe is answered from a copy, so that the next datagram may come in meanwhile.
        const FarPointer own_buffer = d.probe_block.buffer;
        resident::copy_bytes(reinterpret_cast<char*>(&d.probe_block),
                             reinterpret_cast<const char*>(&d.rx_block), sizeof(PacketBlock));
        d.probe_block.buffer = own_buffer;
        resident::copy_bytes(reinterpret_cast<char*>(d.probe_buffer),
                             reinterpret_cast<const char*>(d.rx_buffer), MAX_DDP_DATA);
        block = &d.probe_block;
    }
    p.enable_interrupts();
    // Only the server is believed, in every state and for every type: a node that copies the
    // sequence off the wire could otherwise show a banner of its own or end the session.
    if (!match_server(d, block->destination)) {
        d.foreign_packets += 1;
        return;
    }
    std::uint8_t* body = body_of(d, *block);
    const std::uint8_t type = body[TYPE_LOW_BYTE];
    if (type == MC_OPEN || type == MC_PROBE_REPLY || type > MC_TEXT)
        return;
    if (!received_at_least(*block, least_bytes(type)))
        return; // too short for what its handler reads
    if (type != MC_RESET)
        convert_wire_order(body, type);
    switch (type) {
    case MC_OPEN_REPLY:
        on_open_reply(p, d, *block);
        break;
    case MC_PROBE:
        on_probe(p, d, *block);
        break;
    case MC_RESET:
        on_reset(p, d);
        break;
    case MC_REQUEST:
        on_answer(p, d, *block);
        break;
    case MC_ACK:
        on_ack(p, d, *block);
        break;
    case MC_NEXT:
        on_next(p, d, *block);
        break;
    case MC_NEXT_REPLY:
        on_next_reply(p, d, *block);
        break;
    case MC_FETCH:
        on_fetch(p, d);
        break;
    default:
        on_text(p, d, *block);
        break;
    }
}

} // namespace tlkwatch
