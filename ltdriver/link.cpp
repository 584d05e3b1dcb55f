#include "ltdriver/link.h"

namespace ltdriver {

namespace {

constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint8_t END_OF_INTERRUPT = 0x20;
constexpr std::uint16_t FLAG_INTERRUPT = 0x0200;
// Causes served in one interrupt at most: a UART that never says "none" cannot hold the
// handler for ever.
constexpr std::uint16_t MOST_CAUSES = 64;
constexpr std::uint8_t CONTROL_BIT = 0x80;

std::uint16_t port_of(const LinkState& s, std::uint16_t offset) {
    return static_cast<std::uint16_t>(s.port.base + offset);
}

// Runs with interrupts disabled, or inside the interrupt.
bool queue_frame(LinkState& s, const std::uint8_t* frame, std::uint16_t length) {
    if (length < LINK_HEADER_BYTES || length > LINK_MAX_FRAME)
        return false;
    if (s.transmit_count == TRANSMIT_SLOTS) {
        ++s.counts.send_drops;
        return false;
    }
    FrameSlot& slot = s.transmit[(s.transmit_first + s.transmit_count) % TRANSMIT_SLOTS];
    for (std::uint16_t i = 0; i < length; ++i)
        slot.bytes[i] = frame[i];
    slot.length = length;
    ++s.transmit_count;
    return true;
}

// Hands the UART what it can take now: up to a FIFO's worth, or one byte.
void transmit_some(pc::Platform& p, LinkState& s) {
    const std::uint16_t room = s.port.kind == UartKind::fifo ? FIFO_BYTES : 1;
    for (std::uint16_t i = 0; i < room;) {
        if (!s.transmitting) {
            if (s.transmit_count == 0)
                return;
            const FrameSlot& slot = s.transmit[s.transmit_first];
            s.sender.start(slot.bytes, slot.length);
            s.transmitting = true;
        }
        std::uint8_t byte = 0;
        if (s.sender.next(byte)) {
            p.out8(port_of(s, UART_DATA), byte);
            ++i;
            continue;
        }
        // The frame has gone whole: its slot is free.
        s.transmitting = false;
        s.transmit_first = static_cast<std::uint16_t>((s.transmit_first + 1) % TRANSMIT_SLOTS);
        --s.transmit_count;
        ++s.counts.frames_sent;
    }
}

// Starts the line if it is idle; runs with interrupts disabled.
void kick_transmitter(pc::Platform& p, LinkState& s) {
    if (s.transmitting || s.transmit_count == 0)
        return;
    if ((p.in8(port_of(s, UART_LSR)) & LSR_THR_EMPTY) != 0)
        transmit_some(p, s);
}

void send_control(LinkState& s, std::uint8_t node, std::uint8_t type) {
    const std::uint8_t frame[3] = {node, node, type};
    queue_frame(s, frame, 3);
}

std::uint8_t next_candidate(LinkState& s) {
    // A small generator stepped once for every id tried, so that two PCs that start together
    // soon try different ids.
    for (std::uint16_t tries = 0; tries < 256; ++tries) {
        s.seed = static_cast<std::uint16_t>(s.seed * 25173u + 13849u);
        const auto id = static_cast<std::uint8_t>(FIRST_USER_NODE + (s.seed >> 8) % LAST_USER_NODE);
        if (!s.receiver.far_end_owns(id) && id != s.node)
            return id;
    }
    return FIRST_USER_NODE;
}

void try_another(LinkState& s) {
    const std::uint8_t first = s.first_id;
    s.first_id = NODE_UNKNOWN;
    s.node = first != NODE_UNKNOWN && !s.receiver.far_end_owns(first) ? first : next_candidate(s);
    s.node_state = NodeState::trying;
    s.enqs_left = ENQ_TRANSMISSIONS;
    s.cycles_to_next = 0; // the first lapENQ goes at the next tick
}

void take_control_frame(LinkState& s, const std::uint8_t* frame) {
    const std::uint8_t destination = frame[0];
    const std::uint8_t type = frame[2];
    if (type != LLAP_ENQ && type != LLAP_ACK)
        return;
    if (s.node_state == NodeState::trying && destination == s.node) {
        try_another(s); // someone else owns it, or tries it too
        return;
    }
    if (s.node_state == NodeState::owned && destination == s.node && type == LLAP_ENQ)
        send_control(s, s.node, LLAP_ACK);
}

void take_frame(LinkState& s) {
    const std::uint8_t* frame = s.receiver.frame();
    const std::uint16_t length = s.receiver.frame_length();
    if ((frame[2] & CONTROL_BIT) != 0) {
        take_control_frame(s, frame);
        return;
    }
    if (s.node_state != NodeState::owned || (frame[0] != s.node && frame[0] != NODE_BROADCAST))
        return; // the far end forwards every frame of the network; this one is another's
    if (s.received_count == RECEIVE_SLOTS) {
        ++s.counts.queue_drops;
        return;
    }
    FrameSlot& slot = s.received[(s.received_first + s.received_count) % RECEIVE_SLOTS];
    for (std::uint16_t i = 0; i < length; ++i)
        slot.bytes[i] = frame[i];
    slot.length = length;
    ++s.received_count;
    ++s.counts.frames_received;
}

void take_bitmap(LinkState& s) {
    // The first bitmap starts the acquisition; a later one that names our id (or the one
    // being tried) means the far end has it: another is acquired.
    if (s.node_state == NodeState::waiting_for_bitmap || s.receiver.far_end_owns(s.node))
        try_another(s);
}

void receive_waiting(pc::Platform& p, LinkState& s) {
    for (;;) {
        const std::uint8_t lsr = p.in8(port_of(s, UART_LSR));
        if ((lsr & LSR_OVERRUN) != 0)
            ++s.counts.overruns;
        if ((lsr & LSR_DATA_READY) == 0)
            return;
        switch (s.receiver.feed(p.in8(port_of(s, UART_DATA)))) {
        case LineReceiver::Event::frame:
            take_frame(s);
            break;
        case LineReceiver::Event::bitmap:
            take_bitmap(s);
            break;
        case LineReceiver::Event::bad_fcs:
            ++s.counts.bad_fcs;
            break;
        case LineReceiver::Event::oversized:
        case LineReceiver::Event::bad_length:
            ++s.counts.oversized;
            break;
        case LineReceiver::Event::stray:
            ++s.counts.stray_bytes;
            break;
        case LineReceiver::Event::features:
        case LineReceiver::Event::none:
            break;
        }
    }
}

} // namespace

void link_start(LinkState& s, const SerialPort& port, std::uint16_t seed, std::uint8_t first_id) {
    s.port = port;
    s.first_id = first_id;
    s.receiver.reset();
    s.node_state = NodeState::waiting_for_bitmap;
    s.node = NODE_UNKNOWN;
    s.cycles_to_next = BITMAP_WAIT_CYCLES;
    s.seed = seed;
}

bool link_ready(const LinkState& s) {
    return s.node_state == NodeState::owned;
}

void link_interrupt(pc::Platform& p, LinkState& s) {
    for (std::uint16_t causes = 0; causes < MOST_CAUSES; ++causes) {
        const std::uint8_t iir = p.in8(port_of(s, UART_IIR));
        if ((iir & IIR_NO_INTERRUPT) != 0)
            break;
        switch (iir & IIR_CAUSE) {
        case IIR_LINE_STATUS:
        case IIR_RECEIVED:
        case IIR_TIMEOUT:
            receive_waiting(p, s);
            break;
        case IIR_THR_EMPTY:
            transmit_some(p, s);
            break;
        default:
            p.in8(port_of(s, UART_MSR));
            break;
        }
    }
    // A lapACK queued above waits for THRE: start it now if the line is idle.
    kick_transmitter(p, s);
    // IIR says nothing is pending: the line is down, so the next cause makes a new edge.
    p.out8(PIC_COMMAND, END_OF_INTERRUPT);
}

void link_tick(pc::Platform& p, LinkState& s) {
    if (s.node_state == NodeState::owned)
        return;
    if (s.cycles_to_next > TICK_CYCLES) {
        s.cycles_to_next -= TICK_CYCLES;
        return;
    }
    if (s.node_state == NodeState::waiting_for_bitmap) {
        try_another(s);
        return;
    }
    if (s.enqs_left == 0) {
        s.node_state = NodeState::owned;
        ++s.counts.acquisitions;
        return;
    }
    --s.enqs_left;
    // Counted from when this one was due, not from the tick: the lapENQs keep their interval.
    s.cycles_to_next = ENQ_INTERVAL_CYCLES - (TICK_CYCLES - s.cycles_to_next);
    const bool enabled = (p.registers().flags & FLAG_INTERRUPT) != 0;
    p.disable_interrupts();
    send_control(s, s.node, LLAP_ENQ);
    kick_transmitter(p, s);
    if (enabled)
        p.enable_interrupts();
}

bool link_send(pc::Platform& p, LinkState& s, const std::uint8_t* frame, std::uint16_t length) {
    const bool enabled = (p.registers().flags & FLAG_INTERRUPT) != 0;
    p.disable_interrupts();
    const bool queued = queue_frame(s, frame, length);
    kick_transmitter(p, s);
    if (enabled)
        p.enable_interrupts();
    return queued;
}

const FrameSlot* link_peek(const LinkState& s) {
    return s.received_count == 0 ? nullptr : &s.received[s.received_first];
}

void link_release(pc::Platform& p, LinkState& s) {
    const bool enabled = (p.registers().flags & FLAG_INTERRUPT) != 0;
    p.disable_interrupts();
    if (s.received_count != 0) {
        s.received_first = static_cast<std::uint16_t>((s.received_first + 1) % RECEIVE_SLOTS);
        --s.received_count;
    }
    if (enabled)
        p.enable_interrupts();
}

} // namespace ltdriver
