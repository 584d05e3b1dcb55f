#include "ltdriver/commands.h"

#include "ltdriver/driver_calls.h"
#include "ltdriver/nbp.h"

namespace ltdriver {

namespace {

constexpr std::uint16_t NETWORK_INFO_BYTES = 4;
// A timer unit is a quarter second: PIT cycles = units * 1193182 / 4.
constexpr std::uint64_t CYCLES_PER_FOUR_UNITS = 1193182;
constexpr std::uint8_t AEP_REQUEST = 1;
constexpr std::uint8_t AEP_REPLY = 2;

HeldBlock* held_slot(DriverState& d, pc::FarAddress block) {
    for (HeldBlock& h : d.held)
        if (h.held && h.block.linear() == block.linear())
            return &h;
    return nullptr;
}

OpenSocket* socket_slot(DriverState& d, std::uint8_t socket) {
    for (OpenSocket& s : d.sockets)
        if (s.socket == socket && socket != 0)
            return &s;
    return nullptr;
}

void start_timer(pc::Platform& p, DriverState& d, pc::FarAddress block) {
    if (block_held(d, block)) {
        set_status(p, block, ST_BLOCK_HELD);
        return;
    }
    const std::uint64_t units = p.peek16(block.plus(BLOCK_TIMER_UNITS));
    set_status(p, block,
               hold_block(d, block, (units * CYCLES_PER_FOUR_UNITS) >> 2) ? ST_OK : ST_REFUSED);
}

void cancel_timer(pc::Platform& p, DriverState& d, pc::FarAddress block) {
    HeldBlock* h = held_slot(d, far_at(p, block.plus(BLOCK_BUFFER)));
    if (h == nullptr) {
        set_status(p, block, ST_NOT_ARMED);
        return;
    }
    h->held = false; // no call-back follows a cancel
    set_status(p, block, ST_OK);
}

void open_socket(pc::Platform& p, DriverState& d, pc::FarAddress block) {
    if (!link_ready(d.link)) {
        set_status(p, block, ST_NOT_READY);
        return;
    }
    for (std::uint16_t number = FIRST_DYNAMIC_SOCKET; number <= LAST_DYNAMIC_SOCKET; ++number) {
        const auto socket = static_cast<std::uint8_t>(number);
        if (socket_slot(d, socket) != nullptr)
            continue;
        for (OpenSocket& s : d.sockets)
            if (s.socket == 0) {
                s = OpenSocket{socket, far_at(p, block.plus(BLOCK_BUFFER))};
                p.poke8(block.plus(BLOCK_SOCKET), socket);
                set_status(p, block, ST_OK);
                return;
            }
        break;
    }
    set_status(p, block, ST_REFUSED);
}

void close_socket(pc::Platform& p, DriverState& d, pc::FarAddress block) {
    OpenSocket* s = socket_slot(d, p.peek8(block.plus(BLOCK_SOCKET)));
    if (s == nullptr) {
        set_status(p, block, ST_NOT_OPEN);
        return;
    }
    nbp_socket_closed(d, s->socket); // its names go with it
    s->socket = 0;
    set_status(p, block, ST_OK);
}

void ddp_write(pc::Platform& p, DriverState& d, pc::FarAddress block, bool async) {
    if (!link_ready(d.link)) {
        set_status(p, block, ST_NOT_READY);
        return;
    }
    const std::uint16_t length = p.peek16(block.plus(BLOCK_BUFFER_BYTES));
    if (length > DDP_MAX_DATA) {
        set_status(p, block, ST_TOO_LONG);
        return;
    }
    DdpOut out{};
    // The network number lies in the block as on the wire, high byte first.
    out.destination.network = static_cast<std::uint16_t>(
        p.peek8(block.plus(BLOCK_DESTINATION)) << 8 | p.peek8(block.plus(BLOCK_DESTINATION + 1)));
    out.destination.node = p.peek8(block.plus(BLOCK_DESTINATION + 2));
    out.destination.socket = p.peek8(block.plus(BLOCK_DESTINATION + 3));
    out.source.socket = p.peek8(block.plus(BLOCK_SOCKET));
    out.ddp_type = p.peek8(block.plus(BLOCK_DDP_TYPE));
    out.checksum = p.peek8(block.plus(BLOCK_CHECKSUM_FLAG)) == 1;
    out.data_length = length;
    // Copied now: the caller may reuse its buffer as soon as the call returns.
    const pc::FarAddress buffer = far_at(p, block.plus(BLOCK_BUFFER));
    const bool sent =
        send_datagram(p, d, out, [&](std::uint16_t i) { return p.peek8(buffer.plus(i)); });
    set_status(p, block, sent ? ST_OK : ST_REFUSED);
    // An asynchronous write's completion comes at the next chance, once the call has returned.
    if (async && sent && p.peek32(block.plus(BLOCK_COMPLETION)) != 0 && !block_held(d, block))
        hold_block(d, block, 0);
}

void network_info(pc::Platform& p, DriverState& d, pc::FarAddress block) {
    const pc::FarAddress buffer = far_at(p, block.plus(BLOCK_BUFFER));
    const std::uint16_t room = p.peek16(block.plus(BLOCK_BUFFER_BYTES));
    const std::uint8_t info[NETWORK_INFO_BYTES] = {
        static_cast<std::uint8_t>(d.network >> 8), static_cast<std::uint8_t>(d.network & 0xFFu),
        link_ready(d.link) ? d.link.node : NODE_UNKNOWN, d.router};
    for (std::uint16_t i = 0; i < NETWORK_INFO_BYTES && i < room; ++i)
        p.poke8(buffer.plus(i), info[i]);
    set_status(p, block, ST_OK);
}

// The driver goes on with the registers it had: a call-back gets a copy to change.
void call_completion(pc::Platform& p, pc::FarAddress block) {
    const pc::FarAddress routine = far_at(p, block.plus(BLOCK_COMPLETION));
    if (routine.segment == 0 && routine.offset == 0)
        return;
    pc::Registers& r = p.registers();
    const pc::Registers kept = r;
    r.ds = block.segment;
    p.enable_interrupts(); // a call-back may take long: the clock and the line go on
    p.call_far(routine);
    p.disable_interrupts();
    r = kept;
}

void hand_to_listener(pc::Platform& p, DriverState& d, const OpenSocket& socket,
                      const FrameSlot& slot, const DdpIn& in) {
    pc::Registers& r = p.registers();
    const pc::Registers kept = r;
    // First phase, interrupts disabled: DS:BX the frame in the driver's memory, CX the data's
    // length. Its answer: DS:BX where the data goes, CX room for it, ES:DX the second phase.
    r.ds = d.data_segment;
    r.bx = pc::near_offset(p, d.data_segment, slot.bytes);
    r.cx = in.data_length;
    p.disable_interrupts();
    p.call_far(socket.listener);
    const pc::FarAddress buffer{r.ds, r.bx};
    const std::uint16_t room = r.cx;
    const pc::FarAddress second{r.es, r.dx};
    if (room != 0) {
        const std::uint16_t copied = in.data_length < room ? in.data_length : room;
        for (std::uint16_t i = 0; i < copied; ++i)
            p.poke8(buffer.plus(i), slot.bytes[in.header_bytes + i]);
        r.ds = buffer.segment;
        p.enable_interrupts();
        p.call_far(second);
        p.disable_interrupts();
    }
    r = kept;
}

void answer_echo(pc::Platform& p, DriverState& d, const FrameSlot& slot, const DdpIn& in) {
    const std::uint8_t* data = slot.bytes + in.header_bytes;
    if (in.data_length == 0 || data[0] != AEP_REQUEST)
        return;
    DdpOut out{};
    out.destination = in.source;
    out.source.socket = AEP_SOCKET;
    out.ddp_type = DDP_TYPE_AEP;
    out.checksum = in.long_header;
    out.data_length = in.data_length;
    send_datagram(p, d, out, [&](std::uint16_t i) { return i == 0 ? AEP_REPLY : data[i]; });
}

// One frame off the link's queue: to its socket's listener, or answered, or dropped.
void take_frame(pc::Platform& p, DriverState& d, const FrameSlot& slot) {
    DdpIn in{};
    switch (parse_ddp(slot.bytes, slot.length, in)) {
    case DdpVerdict::ok:
        break;
    case DdpVerdict::bad_checksum:
        ++d.counts.bad_checksum;
        return;
    case DdpVerdict::malformed:
    case DdpVerdict::not_ddp:
        ++d.counts.malformed;
        return;
    }
    // A long header names the network: another network's datagram is not ours.
    if (in.long_header && in.destination.network != 0 && d.network != 0 &&
        in.destination.network != d.network)
        return;
    if (in.destination.socket == AEP_SOCKET && in.ddp_type == DDP_TYPE_AEP) {
        answer_echo(p, d, slot, in);
        return;
    }
    if (in.destination.socket == NBP_SOCKET && in.ddp_type == DDP_TYPE_NBP) {
        nbp_take(p, d, slot.bytes + in.header_bytes, in.data_length);
        return;
    }
    if (in.destination.socket == RTMP_SOCKET && in.ddp_type == DDP_TYPE_RTMP_DATA) {
        rtmp_take(d, slot.bytes + in.header_bytes, in.data_length);
        return;
    }
    const OpenSocket* socket = socket_slot(d, in.destination.socket);
    if (socket == nullptr) {
        ++d.counts.no_socket;
        return;
    }
    const OpenSocket copy = *socket; // the listener may close it
    hand_to_listener(p, d, copy, slot, in);
}

HeldBlock* next_due(DriverState& d) {
    HeldBlock* due = nullptr;
    for (HeldBlock& h : d.held)
        if (h.held && h.cycles_left == 0 &&
            (due == nullptr || static_cast<std::int16_t>(h.order - due->order) < 0))
            due = &h;
    return due;
}

} // namespace

bool block_held(const DriverState& d, pc::FarAddress block) {
    for (const HeldBlock& h : d.held)
        if (h.held && h.block.linear() == block.linear())
            return true;
    for (const Lookup& l : d.lookups)
        if (l.active && l.block.linear() == block.linear())
            return true;
    return false;
}

bool hold_block(DriverState& d, pc::FarAddress block, std::uint64_t cycles) {
    for (HeldBlock& h : d.held)
        if (!h.held) {
            h = HeldBlock{block, cycles, d.next_order++, true};
            return true;
        }
    return false;
}

void driver_reset(DriverState& d, std::uint16_t data_segment) {
    d.data_segment = data_segment;
    d.network = 0;
    d.router = NODE_UNKNOWN;
    d.next_order = 0;
    d.in_call_back = false;
    for (HeldBlock& h : d.held)
        h.held = false;
    for (OpenSocket& s : d.sockets)
        s.socket = 0;
    for (RegisteredName& n : d.names)
        n.socket = 0;
    for (Lookup& l : d.lookups)
        l.active = false;
}

void driver_command(pc::Platform& p, DriverState& d, pc::FarAddress block) {
    const std::uint16_t command = p.peek16(block);
    switch (command) {
    case CMD_NETWORK_INFO:
        network_info(p, d, block);
        break;
    case CMD_INITIALISE:
        set_status(p, block, ST_OK);
        break;
    case CMD_TIMER:
        start_timer(p, d, block);
        break;
    case CMD_CANCEL_TIMER:
        cancel_timer(p, d, block);
        break;
    case CMD_OPEN_SOCKET:
        open_socket(p, d, block);
        break;
    case CMD_CLOSE_SOCKET:
        close_socket(p, d, block);
        break;
    case CMD_DDP_WRITE:
    case CMD_DDP_WRITE | CMD_ASYNC:
        ddp_write(p, d, block, (command & CMD_ASYNC) != 0);
        break;
    case CMD_NBP_REGISTER:
    case CMD_NBP_REMOVE:
        nbp_register(p, d, block, command == CMD_NBP_REGISTER);
        break;
    case CMD_NBP_LOOKUP:
    case CMD_NBP_LOOKUP | CMD_ASYNC:
        nbp_lookup(p, d, block, (command & CMD_ASYNC) != 0);
        break;
    default:
        break; // not served: the status stays as the caller set it
    }
}

void driver_tick(pc::Platform& p, DriverState& d) {
    link_tick(p, d.link);
    nbp_tick(p, d);
    for (HeldBlock& h : d.held)
        if (h.held)
            h.cycles_left = h.cycles_left > TICK_CYCLES ? h.cycles_left - TICK_CYCLES : 0;
    driver_deliver(p, d);
}

void driver_deliver(pc::Platform& p, DriverState& d) {
    if (d.in_call_back)
        return; // one call-back at a time: the one running now is followed by the others
    d.in_call_back = true;
    const bool enabled = (p.registers().flags & pc::FLAG_INTERRUPT) != 0;
    p.disable_interrupts();
    for (;;) {
        if (HeldBlock* due = next_due(d)) {
            const pc::FarAddress block = due->block;
            due->held = false; // let go first: the routine may issue the block again
            call_completion(p, block);
            continue;
        }
        const FrameSlot* slot = link_peek(d.link);
        if (slot == nullptr)
            break;
        take_frame(p, d, *slot);
        link_release(p, d.link);
    }
    d.in_call_back = false;
    if (enabled)
        p.enable_interrupts();
}

} // namespace ltdriver
