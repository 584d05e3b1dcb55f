// The mail center's packets: accepting a received datagram as one (headers, type, checksum);
// building every packet TLKWATCH sends, in host order in place, converted to wire order just
// before it goes; and composing the banner text from a text packet. The session hands what
// comes in to its handlers.
#pragma once

#include "pc/platform.h"
#include "tlkwatch/state.h"

#include <cstdint>

namespace tlkwatch {

// The DDP checksum continued over `count` bytes: add each byte, then rotate left by one.
std::uint16_t ddp_checksum(std::uint16_t sum, const std::uint8_t* bytes, std::uint16_t count);

// 1 when the datagram now in the receive buffer is a mail-center packet whose header and
// checksum hold, with its source recorded as rx_block's destination; 0 to drop it.
std::uint16_t accept_datagram(pc::Platform& p, TlkData& d);
// The least a datagram of `type` must hold for its handler: the header (MC_RESET: its three
// words), MC_OPEN_REPLY its status, a request answer its status word.
std::uint16_t least_bytes(std::uint8_t type);

// Once at start-up, after the lookup: tx_block aimed at the server, each block given its
// buffer. Until then the listener refuses every datagram.
void prepare_packet_blocks(pc::Platform& p, TlkData& d);

// The buffer that belongs to one of the three packet blocks.
std::uint8_t* body_of(TlkData& d, PacketBlock& block);
// Whether the datagram in `block` holds at least `bytes` of data: a handler reads nothing that
// the server did not send.
bool received_at_least(const PacketBlock& block, std::uint16_t bytes);

// Packets TLKWATCH starts, addressed to server_address.
void send_open(pc::Platform& p, TlkData& d);
void send_probe(pc::Platform& p, TlkData& d);
void send_reset(pc::Platform& p, TlkData& d);
void send_request(pc::Platform& p, TlkData& d, PacketBlock& block);
void send_next(pc::Platform& p, TlkData& d);
void send_fetch(pc::Platform& p, TlkData& d);

// Request sub-bodies at body offset 14, written and converted at once.
void put_begin(TlkData& d, PacketBlock& block);
void put_query_ids(TlkData& d, PacketBlock& block);
void put_get_notice(TlkData& d, PacketBlock& block);
void put_get_mail(TlkData& d, PacketBlock& block);

// A reply in the buffer of the packet answered, back to that packet's sender.
void prepare_reply(TlkData& d, PacketBlock& block, std::uint8_t type);
void send_in_place(pc::Platform& p, TlkData& d, PacketBlock& block);

// Whether `source` is the mail center's address.
bool match_server(const TlkData& d, const AtAddress& source);

// The banner text for a text packet's body (kind 7: mail, else a notice) in notice_text.
void compose_notice(TlkData& d, std::uint16_t kind, std::uint8_t* body);

} // namespace tlkwatch
