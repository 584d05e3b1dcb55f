// The session with the mail center: the handler of each packet type that dispatch_packet hands
// a packet to, in host order. The probe, reset, acknowledgement and next-packet rules are in
// place; the open reply, request answers, next reply, fetch and text take the packet and do
// nothing with it yet.
#pragma once

#include "machine/platform.h"
#include "tlkwatch/state.h"

namespace tlkwatch {

void on_open_reply(pc::Platform& p, TlkData& d, PacketBlock& block);
void on_probe(pc::Platform& p, TlkData& d, PacketBlock& block);
void on_reset(pc::Platform& p, TlkData& d);
void on_answer(pc::Platform& p, TlkData& d, PacketBlock& block);
void on_ack(pc::Platform& p, TlkData& d, PacketBlock& block);
void on_next(pc::Platform& p, TlkData& d, PacketBlock& block);
void on_next_reply(pc::Platform& p, TlkData& d, PacketBlock& block);
void on_fetch(pc::Platform& p, TlkData& d);
void on_text(pc::Platform& p, TlkData& d, PacketBlock& block);

} // namespace tlkwatch
