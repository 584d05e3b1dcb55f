// LTDRIVER's state above the link: the timers and sockets that programs hold, and what the
// driver counts. It lies in the driver's own data, where the listener of a socket is shown
// the frame that came for it.
#pragma once

#include "ltdriver/ddp.h"
#include "ltdriver/link.h"
#include "pc/platform.h"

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

// An NBP name as it goes on the wire: object, type and zone, each length-prefixed.
constexpr std::uint16_t NBP_PART_MAX = 32;
constexpr std::uint16_t NBP_NAME_BYTES = 3 * (1 + NBP_PART_MAX);
constexpr std::uint16_t NAME_SLOTS = 4;
constexpr std::uint16_t LOOKUP_SLOTS = 2;

struct NbpName {
    std::uint16_t length;
    std::uint8_t bytes[NBP_NAME_BYTES];
};

struct RegisteredName {
    std::uint8_t socket; // 0: the slot is free
    std::uint8_t enumerator;
    NbpName name;
};

// The answer to a lookup for our names: the NBP header, then an address and a name for each
// registered one.
constexpr std::uint16_t NBP_REPLY_BYTES = 2 + NAME_SLOTS * (5 + NBP_NAME_BYTES);

struct Lookup {
    bool active;
    bool async;
    bool done; // a synchronous lookup has ended
    std::uint8_t id;
    pc::FarAddress block;
    NbpName pattern;
    std::uint8_t sends_left;
    std::uint32_t interval_cycles;
    std::uint32_t cycles_to_next;
    std::uint16_t wanted;
    std::uint16_t found;
    std::uint16_t used; // bytes of the result buffer written
};

struct DriverCounts {
    std::uint16_t bad_checksum;
    std::uint16_t malformed;
    std::uint16_t no_socket;
};

struct DriverState {
    LinkState link;
    std::uint16_t data_segment;          // the segment this state lies in
    std::uint16_t network;               // learnt from a router; 0 until then
    std::uint8_t router;                 // the router's node, 0 when none is heard
    std::uint32_t router_silence_cycles; // until the router is forgotten
    RegisteredName names[NAME_SLOTS];
    Lookup lookups[LOOKUP_SLOTS];
    std::uint8_t next_nbp_id;
    HeldBlock held[TIMER_SLOTS];
    std::uint16_t next_order;
    OpenSocket sockets[SOCKET_SLOTS];
    bool in_call_back;
    DriverCounts counts;
    std::uint8_t out_frame[DDP_FRAME_BYTES];
    // Built here rather than on the stack: a real PC's interrupt handler runs on the entry
    // code's small stack, which a datagram's worth of locals would overrun.
    std::uint8_t nbp_reply[NBP_REPLY_BYTES];
};

} // namespace ltdriver
