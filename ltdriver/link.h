// The driver's LocalTalk link over the serial port: the UART's interrupt handler that moves
// bytes between the line and the frame queues, and LLAP under it: the node's id acquired
// (lapENQs for a tentative id that no bitmap names, taken when nobody answers), defended
// (a lapENQ for it answered with lapACK) and given up for another when a later bitmap of the
// far end names it. Fixed queues only; the interrupt handler never waits.
#pragma once

#include "ltdriver/line_codec.h"
#include "ltdriver/serial_port.h"
#include "pc/platform.h"

#include <cstdint>

namespace ltdriver {

constexpr std::uint8_t LLAP_ENQ = 0x81;
constexpr std::uint8_t LLAP_ACK = 0x82;
constexpr std::uint8_t NODE_UNKNOWN = 0x00;
constexpr std::uint8_t NODE_BROADCAST = 0xFF;
// User nodes take ids 1..127.
constexpr std::uint8_t FIRST_USER_NODE = 1;
constexpr std::uint8_t LAST_USER_NODE = 127;
// lapENQs sent for a tentative id before it is taken, a quarter second apart.
constexpr std::uint8_t ENQ_TRANSMISSIONS = 8;
constexpr std::uint32_t PIT_HZ = 1193182;
constexpr std::uint32_t ENQ_INTERVAL_CYCLES = PIT_HZ / 4;
constexpr std::uint32_t TICK_CYCLES = 65536;
// Without a bitmap from the far end for this long, acquiring starts anyway.
constexpr std::uint32_t BITMAP_WAIT_CYCLES = 3 * PIT_HZ;

// Frames that wait for the driver above the link, and the PC's own frames for the line. The
// receive queue is never shrunk to save room: frames come in bursts from the far end.
constexpr std::uint16_t RECEIVE_SLOTS = 8;
constexpr std::uint16_t TRANSMIT_SLOTS = 4;

// What the link has dropped or seen, by reason: the status block a tool reads.
struct LinkCounts {
    std::uint16_t frames_received;
    std::uint16_t frames_sent;
    std::uint16_t bad_fcs;
    std::uint16_t oversized;    // a length over 600 bytes of data, or under its own 2 bytes
    std::uint16_t overruns;     // the UART's line status told of bytes lost
    std::uint16_t queue_drops;  // a frame that found the receive queue full
    std::uint16_t send_drops;   // a frame of the PC's that found the transmit queue full
    std::uint16_t stray_bytes;  // bytes that made no command
    std::uint16_t acquisitions; // ids taken, the first and every one after a bitmap named ours
};

enum class NodeState : std::uint8_t { waiting_for_bitmap, trying, owned };

struct FrameSlot {
    std::uint16_t length;
    std::uint8_t bytes[LINK_MAX_FRAME];
};

struct LinkState {
    SerialPort port;
    LineReceiver receiver;
    LineSender sender;
    LinkCounts counts;

    NodeState node_state;
    std::uint8_t node;            // the id owned, or the one being tried
    std::uint8_t enqs_left;       // lapENQs still to send for the tentative id
    std::uint32_t cycles_to_next; // until the next lapENQ, or the end of the wait for a bitmap
    std::uint16_t seed;
    std::uint8_t first_id;

    FrameSlot received[RECEIVE_SLOTS];
    std::uint16_t received_first;
    std::uint16_t received_count;
    FrameSlot transmit[TRANSMIT_SLOTS];
    std::uint16_t transmit_first;
    std::uint16_t transmit_count;
    bool transmitting; // the sender holds transmit[transmit_first]
};

// Starts the link on an opened port: it waits for the far end's first bitmap (or a few
// seconds) and then acquires an id: `first_id` first unless the bitmap names it (0: none),
// then ids that `seed` picks.
void link_start(LinkState& s, const SerialPort& port, std::uint16_t seed,
                std::uint8_t first_id = NODE_UNKNOWN);
bool link_ready(const LinkState& s);

// The UART's interrupt: drains IIR, and ends the interrupt at the 8259 before it returns.
void link_interrupt(pc::Platform& p, LinkState& s);
// Once a timer tick: the lapENQs of an acquisition, and the wait for the bitmap.
void link_tick(pc::Platform& p, LinkState& s);

// Queues one of the PC's frames (destination, source, LLAP type, data) for the line; false
// when the queue is full or the frame cannot be sent. Safe with interrupts enabled or not.
bool link_send(pc::Platform& p, LinkState& s, const std::uint8_t* frame, std::uint16_t length);

// The oldest frame received for this node (or broadcast), or nullptr; link_release drops it.
const FrameSlot* link_peek(const LinkState& s);
void link_release(pc::Platform& p, LinkState& s);

} // namespace ltdriver
