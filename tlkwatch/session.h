// The session with the mail center, driven by the driver's timer tick and by the packets that
// dispatch_packet hands over in host order: open, one poll per idle tick (begin, query the
// newest ids, get and fetch what changed, show it), problem messages at most once until the
// next notice, and a new lookup when the link is lost.
#pragma once

#include "pc/platform.h"
#include "tlkwatch/state.h"

namespace tlkwatch {

// The listener's second phase, a far routine the driver calls once the datagram lies in the
// receive buffer, with DS on it: a mail-center packet from the server goes to its handler.
pc::Return listener_finish(pc::Platform& p);
// Hands an accepted packet to its type's handler (an MC_PROBE from a copy of its own), in host
// order; a packet from another address than the server's is dropped and counted.
void dispatch_packet(pc::Platform& p, TlkData& d);

// The timer's completion, a far routine the driver calls with DS on timer_block.
pc::Return on_timer(pc::Platform& p);
// What one tick does, in TLKWATCH's data.
void timer_tick(pc::Platform& p, TlkData& d);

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
