// LTDRIVER's state above the link: the timers and sockets that programs hold, and what the
// driver counts. It lies in the driver's own data, where the listener of a socket is shown
// the frame that came for it.
#pragma once

#include "ltdriver/ddp.h"
#include "ltdriver/link.h"
#include "machine/platform.h"

#include <cstdint>

namespace ltdriver {

constexpr std::uint16_t TIMER_SLOTS = 8;
constexpr std::uint16_t SOCKET_SLOTS = 8;
constexpr std::uint8_t FIRST_DYNAMIC_SOCKET = 128;
constexpr std::uint8_t LAST_DYNAMIC_SOCKET = 254;
constexpr std::uint8_t AEP_SOCKET = 4;
constexpr std::uint8_t DDP_TYPE_AEP = 4;

// A block held by the driver: an armed timer, or an asynchronous write whose completion is
// still to come (due at once).
struct HeldBlock {
    pc::FarAddress block;
    // PIT cycles left until it is due; counted down a tick at a time, so that the time of a
    // long timer never drifts from the clock.
    std::uint64_t cycles_left;
    std::uint16_t order; // among those due at the same tick, the one issued first goes first
    bool held;
};

struct OpenSocket {
    std::uint8_t socket; // 0: the slot is free
    pc::FarAddress listener;
};

struct DriverCounts {
    std::uint16_t bad_checksum;
    std::uint16_t malformed;
    std::uint16_t no_socket;
};

struct DriverState {
    LinkState link;
    std::uint16_t data_segment; // the segment this state lies in
    std::uint16_t network;      // learnt from a router; 0 until then
    std::uint8_t router;        // the router's node, 0 when none is heard
    HeldBlock held[TIMER_SLOTS];
    std::uint16_t next_order;
    OpenSocket sockets[SOCKET_SLOTS];
    bool in_call_back;
    DriverCounts counts;
    std::uint8_t out_frame[DDP_FRAME_BYTES];
};

} // namespace ltdriver
