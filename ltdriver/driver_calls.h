// What LTDRIVER's commands share: the fields of a parameter block, holding a block until its
// completion, and sending a datagram from this node.
#pragma once

#include "ltdriver/ddp.h"
#include "ltdriver/driver_state.h"
#include "ltdriver/link.h"
#include "pc/platform.h"

#include <cstdint>

namespace ltdriver {

// Parameter block fields.
constexpr std::uint16_t BLOCK_STATUS = 2;
constexpr std::uint16_t BLOCK_COMPLETION = 4;
constexpr std::uint16_t BLOCK_DESTINATION = 8;
constexpr std::uint16_t BLOCK_SOCKET = 12;
constexpr std::uint16_t BLOCK_TIMER_UNITS = 12;
constexpr std::uint16_t BLOCK_MATCHES_WANTED = 12;
constexpr std::uint16_t BLOCK_DDP_TYPE = 13;
constexpr std::uint16_t BLOCK_BUFFER = 14; // also the listener, and command 7's timer block
constexpr std::uint16_t BLOCK_BUFFER_BYTES = 18;
constexpr std::uint16_t BLOCK_CHECKSUM_FLAG = 20;
constexpr std::uint16_t BLOCK_RETRY_INTERVAL = 20;
constexpr std::uint16_t BLOCK_RETRY_COUNT = 21;
constexpr std::uint16_t BLOCK_ENTITY = 22;

// A far pointer in memory: offset word, then segment word.
inline pc::FarAddress far_at(pc::Platform& p, pc::FarAddress at) {
    return pc::FarAddress{p.peek16(at.plus(2)), p.peek16(at)};
}

inline void set_status(pc::Platform& p, pc::FarAddress block, std::int16_t status) {
    p.poke16(block.plus(BLOCK_STATUS), static_cast<std::uint16_t>(status));
}

// Whether the driver holds the block (an armed timer, a write's completion still to come, a
// lookup).
bool block_held(const DriverState& d, pc::FarAddress block);
// Holds the block until `cycles` have passed, then calls its completion; false when the
// driver has no room for another.
bool hold_block(DriverState& d, pc::FarAddress block, std::uint64_t cycles);

// Sends a datagram from this node, with its node and network as the source; a long header when
// a checksum is wanted or the destination is on another network (then through the router).
// `read_data(i)` gives the i-th data byte. False when the link's queue is full.
template <class ReadData>
bool send_datagram(pc::Platform& p, DriverState& d, DdpOut out, ReadData read_data) {
    out.source.network = d.network;
    out.source.node = d.link.node;
    const bool other_network = out.destination.network != 0 && out.destination.network != d.network;
    out.long_header = out.checksum || other_network;
    out.link_destination =
        other_network && d.router != NODE_UNKNOWN ? d.router : out.destination.node;
    const std::uint16_t length = build_ddp(d.out_frame, out, read_data);
    return length != 0 && link_send(p, d.link, d.out_frame, length);
}

} // namespace ltdriver
