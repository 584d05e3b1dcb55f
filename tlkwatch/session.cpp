#include "tlkwatch/session.h"

#include "tlkwatch/body.h"
#include "tlkwatch/packets.h"

namespace tlkwatch {

namespace {

std::uint32_t sequence_of(TlkData& d, PacketBlock& block) {
    return get32(body_of(d, block), SEQUENCE_OFFSET);
}

void reset_session(pc::Platform& p, TlkData& d) {
    send_reset(p, d);
    d.session.session_state = ST_RESET;
}

} // namespace

void on_open_reply(pc::Platform&, TlkData&, PacketBlock&) {}

void on_probe(pc::Platform& p, TlkData& d, PacketBlock& block) {
    McSession& s = d.session;
    if (s.session_state < ST_OPENING)
        return; // stopped, or no session open
    s.probe_value = sequence_of(d, block);
    // The reply carries the probe's own value back to its sender; then one of our own.
    prepare_reply(d, block, MC_PROBE_REPLY);
    send_in_place(p, d, block);
    send_probe(p, d);
}

void on_reset(pc::Platform&, TlkData& d) {
    d.session.session_state = ST_RESET;
}

void on_answer(pc::Platform&, TlkData&, PacketBlock&) {}

void on_ack(pc::Platform& p, TlkData& d, PacketBlock& block) {
    if (sequence_of(d, block) != d.session.sequence_counter)
        reset_session(p, d);
}

void on_next(pc::Platform& p, TlkData& d, PacketBlock& block) {
    if (sequence_of(d, block) != d.session.sequence_counter) {
        reset_session(p, d);
        return;
    }
    prepare_reply(d, block, MC_NEXT_REPLY);
    send_in_place(p, d, block);
}

void on_next_reply(pc::Platform&, TlkData&, PacketBlock&) {}

void on_fetch(pc::Platform&, TlkData&) {}

void on_text(pc::Platform&, TlkData&, PacketBlock&) {}

} // namespace tlkwatch
