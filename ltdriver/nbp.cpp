/*
 * Keeps the driver's table of registered names, answers lookups from the network out of it, and
 * runs the lookups that a caller's block asks for. A lookup takes a free slot in the driver state,
 * collects matches among the node's own names, then sends its packet; after that the timer tick
 * resends it and arriving replies add matches, until enough are found or the sends run out.
 * Packets are split by function into questions, matched against the name table, and replies,
 * matched to a running lookup by id. The router and network learned from routing packets decide
 * how a lookup is sent and which zones are answered for. Names can be registered or looked up only
 * once the link owns a node id, because that id goes into the tuples.
 */
#include "ltdriver/nbp.h"

#include "ltdriver/driver_calls.h"

namespace ltdriver {

namespace {

// Function codes: they travel in the high four bits of a packet's first byte, with the tuple count
// in the low four.
constexpr std::uint8_t NBP_BRRQ = 1;
constexpr std::uint8_t NBP_LKUP = 2;
constexpr std::uint8_t NBP_LKUP_REPLY = 3;
// The function and count byte, then the lookup's id.
constexpr std::uint16_t NBP_HEADER = 2;
constexpr std::uint16_t TUPLE_ADDRESS = 5; // network, node, socket, enumerator
// The count has four bits, so one packet cannot announce more.
constexpr std::uint8_t MAX_TUPLES = 15;
constexpr std::uint8_t WILDCARD = '=';
constexpr std::uint8_t OWN_ZONE = '*';
// The division drops half a cycle: 298295.
constexpr std::uint32_t QUARTER_SECOND_CYCLES = 1193182u / 4u;

// Folds ASCII letters alone; other bytes, those above 0x7F included, must match exactly.
std::uint8_t fold(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

// The start of each of a name's three parts (their length bytes).
struct Parts {
    // Offsets from the start of the name, not pointers. A name with parts of 3, 2 and 1 characters
    // gives 0, 4 and 7.
    std::uint16_t at[3];
};

// False when the bytes do not hold three parts of at most 32 characters.
bool parts_of(const std::uint8_t* name, std::uint16_t length, Parts& parts) {
    // Each length byte is read only after its position is known to lie inside the name. Bytes
    // after the third part are ignored, so a name may be checked where it lies in a packet with
    // further tuples behind it.
    std::uint16_t at = 0;
    for (std::uint16_t& part : parts.at) {
        if (at >= length || name[at] > NBP_PART_MAX || at + 1 + name[at] > length)
            return false;
        part = at;
        at = static_cast<std::uint16_t>(at + 1 + name[at]);
    }
    return true;
}

// Needs offsets that parts_of has accepted. With parts of 3, 2 and 1 characters the last starts at
// 7, so the name takes 7 + 1 + 1 = 9 bytes.
std::uint16_t name_length(const std::uint8_t* name, const Parts& parts) {
    return static_cast<std::uint16_t>(parts.at[2] + 1 + name[parts.at[2]]);
}

// The length bytes are compared first, so the loop stays inside both parts; two empty parts are
// equal.
bool part_equal(const std::uint8_t* a, const std::uint8_t* b) {
    if (a[0] != b[0])
        return false;
    for (std::uint8_t i = 1; i <= a[0]; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// Only a part that is exactly "=" is a wildcard; "A=" is compared as ordinary text.
bool part_matches(const std::uint8_t* pattern, const std::uint8_t* name) {
    return (pattern[0] == 1 && pattern[1] == WILDCARD) || part_equal(pattern, name);
}

// Object and type, case folded, "=" matching anything.
bool name_matches(const std::uint8_t* pattern, const std::uint8_t* name) {
    // The bound here is the size of a full name, not the length of the bytes at hand, so a name
    // that lies in a packet must have passed parts_of with its real length first. The zone part is
    // not compared.
    Parts pp{}, np{};
    if (!parts_of(pattern, NBP_NAME_BYTES, pp) || !parts_of(name, NBP_NAME_BYTES, np))
        return false;
    return part_matches(pattern + pp.at[0], name + np.at[0]) &&
           part_matches(pattern + pp.at[1], name + np.at[1]);
}

// This node has no zone name of its own: with a router heard it answers for "*" (or no zone)
// only; without one, the whole segment is one zone.
bool zone_answers(const DriverState& d, const std::uint8_t* name) {
    Parts parts{};
    if (!parts_of(name, NBP_NAME_BYTES, parts))
        return false;
    const std::uint8_t* zone = name + parts.at[2];
    return d.router == NODE_UNKNOWN || zone[0] == 0 || (zone[0] == 1 && zone[1] == OWN_ZONE);
}

// The entity a block points at (offset 22), copied; false when a part is over 32 characters.
bool entity_of(pc::Platform& p, pc::FarAddress block, NbpName& name) {
    // The copy is made part by part because the caller gives no total length: each length byte
    // tells where the next part starts. On failure the name may be partly overwritten and its
    // length is left as it was.
    pc::FarAddress at = far_at(p, block.plus(BLOCK_ENTITY));
    std::uint16_t used = 0;
    for (int part = 0; part < 3; ++part) {
        const std::uint8_t length = p.peek8(at);
        if (length > NBP_PART_MAX)
            return false;
        // Runs to length inclusive, because the length byte itself is copied along with the
        // characters.
        for (std::uint16_t i = 0; i <= length; ++i)
            name.bytes[used++] = p.peek8(at.plus(i));
        at = at.plus(static_cast<std::uint16_t>(1 + length));
    }
    name.length = used;
    return true;
}

// The bytes of our own name as a reply carries it: object, type, then zone "*".
std::uint16_t reply_name(const RegisteredName& n, std::uint8_t* out) {
    Parts parts{};
    // The result needs no check: nbp_register ran the same test before it stored the name.
    parts_of(n.name.bytes, n.name.length, parts);
    const std::uint16_t before_zone = parts.at[2];
    for (std::uint16_t i = 0; i < before_zone; ++i)
        out[i] = n.name.bytes[i];
    out[before_zone] = 1;
    out[before_zone + 1] = OWN_ZONE;
    return static_cast<std::uint16_t>(before_zone + 2);
}

// The bytes are read through a lambda that refers to this function's parameters, so it must not be
// kept beyond the send. The caller's buffer may be on its stack.
void send_nbp(pc::Platform& p, DriverState& d, DdpAddress to, const std::uint8_t* bytes,
              std::uint16_t length) {
    DdpOut out{};
    out.destination = to;
    out.source.socket = NBP_SOCKET;
    out.ddp_type = DDP_TYPE_NBP;
    out.data_length = length;
    send_datagram(p, d, out, [&](std::uint16_t i) { return bytes[i]; });
}

void answer_lookup(pc::Platform& p, DriverState& d, std::uint8_t id, const std::uint8_t* tuple,
                   std::uint16_t length) {
    // Three empty parts still take three length bytes.
    if (length < TUPLE_ADDRESS + 3)
        return;
    // The answer goes to the address inside the tuple, not to the packet's sender: when a router
    // has passed a lookup on, the two differ.
    const DdpAddress requester{static_cast<std::uint16_t>(tuple[0] << 8 | tuple[1]), tuple[2],
                               tuple[3]};
    const std::uint8_t* pattern = tuple + TUPLE_ADDRESS;
    Parts parts{};
    if (!parts_of(pattern, static_cast<std::uint16_t>(length - TUPLE_ADDRESS), parts) ||
        !zone_answers(d, pattern))
        return;
    static_assert(NBP_REPLY_BYTES == NBP_HEADER + NAME_SLOTS * (TUPLE_ADDRESS + NBP_NAME_BYTES) &&
                      NBP_REPLY_BYTES <= DDP_MAX_DATA,
                  "room for every registered name in one reply");
    // One buffer serves the whole driver; the next lookup that finds a match writes over it.
    std::uint8_t* const reply = d.nbp_reply;
    std::uint16_t used = NBP_HEADER;
    std::uint8_t count = 0;
    for (const RegisteredName& n : d.names) {
        if (n.socket == 0 || !name_matches(pattern, n.name.bytes) || count == MAX_TUPLES)
            continue;
        // Measured against the longest possible name, so that reply_name can write without a check
        // of its own.
        if (used + TUPLE_ADDRESS + NBP_NAME_BYTES > NBP_REPLY_BYTES)
            break;
        reply[used++] = static_cast<std::uint8_t>(d.network >> 8);
        reply[used++] = static_cast<std::uint8_t>(d.network & 0xFFu);
        reply[used++] = d.link.node;
        reply[used++] = n.socket;
        reply[used++] = n.enumerator;
        used = static_cast<std::uint16_t>(used + reply_name(n, reply + used));
        ++count;
    }
    // No match means no packet: the asker finds out when its own retries run out.
    if (count == 0)
        return;
    // Two matches give 3 << 4 | 2 = 0x32. The id is sent back unchanged, as the asker finds its
    // lookup by it.
    reply[0] = static_cast<std::uint8_t>(NBP_LKUP_REPLY << 4 | count);
    reply[1] = id;
    send_nbp(p, d, requester, reply, used);
}

// Ends a lookup, either from collect when enough matches are in or from transmit when the last
// interval has passed. The status is written before done is set, because a synchronous nbp_lookup
// returns as soon as it reads done.
void finish(pc::Platform& p, DriverState& d, Lookup& l) {
    set_status(p, l.block, l.found != 0 ? ST_OK : ST_NOT_FOUND);
    l.active = false;
    if (l.async)
        hold_block(d, l.block, 0); // its completion at the next chance
    else
        l.done = true;
}

// Writes a match into the lookup's buffer: address, enumerator, name, as the reply gave them.
void collect(pc::Platform& p, DriverState& d, Lookup& l, const std::uint8_t* tuple,
             std::uint16_t name_bytes) {
    // The buffer holds tuples back to back without a count or an end mark; used tells where they
    // stop.
    const pc::FarAddress buffer = far_at(p, l.block.plus(BLOCK_BUFFER));
    const std::uint16_t room = p.peek16(l.block.plus(BLOCK_BUFFER_BYTES));
    // A name heard again (every retry is answered) is not another match.
    for (std::uint16_t at = 0; at < l.used;) {
        // Network, node, socket and enumerator identify a match; the name is not compared.
        bool same = true;
        for (std::uint16_t i = 0; i < TUPLE_ADDRESS; ++i)
            same = same && p.peek8(buffer.plus(static_cast<std::uint16_t>(at + i))) == tuple[i];
        if (same)
            return;
        // Steps over a stored tuple by its three length bytes: one with a 9-byte name takes 14
        // bytes.
        std::uint16_t next = static_cast<std::uint16_t>(at + TUPLE_ADDRESS);
        for (int part = 0; part < 3; ++part)
            next = static_cast<std::uint16_t>(next + 1 + p.peek8(buffer.plus(next)));
        at = next;
    }
    const auto size = static_cast<std::uint16_t>(TUPLE_ADDRESS + name_bytes);
    // A match that does not fit is dropped whole and not counted. The lookup runs on, and a
    // shorter match may still fit.
    if (l.used + size > room)
        return;
    for (std::uint16_t i = 0; i < size; ++i)
        p.poke8(buffer.plus(static_cast<std::uint16_t>(l.used + i)), tuple[i]);
    l.used = static_cast<std::uint16_t>(l.used + size);
    ++l.found;
    // This may end the lookup, so callers must look at active again before they go on with it.
    if (l.found >= l.wanted)
        finish(p, d, l);
}

void take_reply(pc::Platform& p, DriverState& d, std::uint8_t id, std::uint8_t count,
                const std::uint8_t* tuples, std::uint16_t length) {
    Lookup* l = nullptr;
    for (Lookup& candidate : d.lookups)
        if (candidate.active && candidate.id == id)
            l = &candidate;
    if (l == nullptr)
        return; // late, or for a lookup that has ended
    // Stops early when collect has ended the lookup. A tuple cut short ends the walk, but the
    // matches collected before it stay.
    std::uint16_t at = 0;
    for (std::uint8_t i = 0; i < count && l->active; ++i) {
        if (at + TUPLE_ADDRESS > length)
            return;
        Parts parts{};
        const std::uint8_t* name = tuples + at + TUPLE_ADDRESS;
        if (!parts_of(name, static_cast<std::uint16_t>(length - at - TUPLE_ADDRESS), parts))
            return;
        const std::uint16_t name_bytes = name_length(name, parts);
        // A tuple that does not fit the pattern is left out, yet its length still counts below to
        // reach the next one.
        if (name_matches(l->pattern.bytes, name))
            collect(p, d, *l, tuples + at, name_bytes);
        at = static_cast<std::uint16_t>(at + TUPLE_ADDRESS + name_bytes);
    }
}

// Sends the lookup once more, or ends it if no sends are left. With a count of 3 it sends at once
// and after the first and second intervals, and ends after the third, so the last packet also gets
// a full interval for its answers.
void transmit(pc::Platform& p, DriverState& d, Lookup& l) {
    if (l.sends_left == 0) {
        finish(p, d, l);
        return;
    }
    --l.sends_left;
    l.cycles_to_next = l.interval_cycles;
    std::uint8_t packet[NBP_HEADER + TUPLE_ADDRESS + NBP_NAME_BYTES];
    // Chosen anew for every send, so a router heard or forgotten between retries changes the
    // route. The first byte is 0x11 by way of a router and 0x21 as a broadcast on the segment.
    const bool via_router = d.router != NODE_UNKNOWN;
    packet[0] = static_cast<std::uint8_t>((via_router ? NBP_BRRQ : NBP_LKUP) << 4 | 1);
    packet[1] = l.id;
    // Our own address and NBP socket: the node that answers sends its reply there.
    packet[2] = static_cast<std::uint8_t>(d.network >> 8);
    packet[3] = static_cast<std::uint8_t>(d.network & 0xFFu);
    packet[4] = d.link.node;
    packet[5] = NBP_SOCKET;
    packet[6] = 0;
    for (std::uint16_t i = 0; i < l.pattern.length; ++i)
        packet[7 + i] = l.pattern.bytes[i];
    const auto length = static_cast<std::uint16_t>(7 + l.pattern.length);
    if (via_router)
        send_nbp(p, d, DdpAddress{d.network, d.router, NBP_SOCKET}, packet, length);
    else
        send_nbp(p, d, DdpAddress{0, NODE_BROADCAST, NBP_SOCKET}, packet, length);
}

// The address, enumerator and reply name of a name of our own, as a tuple.
std::uint16_t own_tuple(const DriverState& d, const RegisteredName& n, std::uint8_t* out) {
    // Same layout as a tuple in a reply, so collect treats our own names and those of others
    // alike. The size returned includes the address.
    out[0] = static_cast<std::uint8_t>(d.network >> 8);
    out[1] = static_cast<std::uint8_t>(d.network & 0xFFu);
    out[2] = d.link.node;
    out[3] = n.socket;
    out[4] = n.enumerator;
    return static_cast<std::uint16_t>(TUPLE_ADDRESS + reply_name(n, out + TUPLE_ADDRESS));
}

} // namespace

// Adds the block's name to the table, or removes it when registering is false. A slot whose socket
// is 0 is free, so removal just clears the socket.
void nbp_register(pc::Platform& p, DriverState& d, pc::FarAddress block, bool registering) {
    if (!link_ready(d.link)) {
        set_status(p, block, ST_NOT_READY);
        return;
    }
    NbpName name{};
    Parts parts{};
    if (!entity_of(p, block, name) || !parts_of(name.bytes, name.length, parts)) {
        set_status(p, block, ST_BAD_NAME);
        return;
    }
    if (!registering) {
        // Compared without wildcards, so "=" here does not remove everything. The zone plays no
        // part.
        for (RegisteredName& n : d.names)
            if (n.socket != 0 && part_equal(n.name.bytes, name.bytes) &&
                part_equal(n.name.bytes + n.name.bytes[0] + 1, name.bytes + parts.at[1])) {
                n.socket = 0;
                set_status(p, block, ST_OK);
                return;
            }
        set_status(p, block, ST_NOT_FOUND);
        return;
    }
    // A name, not a pattern: no empty part, no "=".
    const std::uint8_t* object = name.bytes;
    const std::uint8_t* type = name.bytes + parts.at[1];
    if (object[0] == 0 || type[0] == 0 || (object[0] == 1 && object[1] == WILDCARD) ||
        (type[0] == 1 && type[1] == WILDCARD)) {
        set_status(p, block, ST_BAD_NAME);
        return;
    }
    const std::uint8_t socket = p.peek8(block.plus(BLOCK_SOCKET));
    bool open = false;
    // Socket 0 is refused whatever the table holds, since a name stored with it would look like a
    // free slot.
    for (const OpenSocket& s : d.sockets)
        open = open || (s.socket == socket && socket != 0);
    if (!open) {
        set_status(p, block, ST_NOT_OPEN);
        return;
    }
    std::uint8_t enumerator = 0;
    RegisteredName* free_slot = nullptr;
    // The whole table is walked even once a free slot is found: a duplicate may lie further on.
    for (RegisteredName& n : d.names) {
        if (n.socket == 0) {
            if (free_slot == nullptr)
                free_slot = &n;
            continue;
        }
        if (name_matches(n.name.bytes, name.bytes) && name_matches(name.bytes, n.name.bytes)) {
            set_status(p, block, ST_REFUSED); // taken
            return;
        }
        // One above the highest enumerator on this socket: 0 and 2 in use give 3. Names on one
        // socket differ in nothing else of their address, and collect would take two with the same
        // enumerator for one match.
        if (n.socket == socket && n.enumerator >= enumerator)
            enumerator = static_cast<std::uint8_t>(n.enumerator + 1);
    }
    // A full table gives the same status as a name already taken.
    if (free_slot == nullptr) {
        set_status(p, block, ST_REFUSED);
        return;
    }
    free_slot->socket = socket;
    free_slot->enumerator = enumerator;
    free_slot->name = name;
    set_status(p, block, ST_OK);
}

void nbp_lookup(pc::Platform& p, DriverState& d, pc::FarAddress block, bool async) {
    if (block_held(d, block)) {
        set_status(p, block, ST_BLOCK_HELD);
        return;
    }
    if (!link_ready(d.link)) {
        set_status(p, block, ST_NOT_READY);
        return;
    }
    Lookup* l = nullptr;
    for (Lookup& candidate : d.lookups)
        if (!candidate.active)
            l = &candidate;
    if (l == nullptr) {
        set_status(p, block, ST_REFUSED);
        return;
    }
    Parts parts{};
    // The pattern is read straight into the slot. The slot is not active yet, so a bad name leaves
    // it free.
    if (!entity_of(p, block, l->pattern) || !parts_of(l->pattern.bytes, l->pattern.length, parts)) {
        set_status(p, block, ST_BAD_NAME);
        return;
    }
    l->active = true;
    l->async = async;
    l->done = false;
    l->block = block;
    l->id = d.next_nbp_id++;
    const std::uint16_t wanted = p.peek16(block.plus(BLOCK_MATCHES_WANTED));
    // A zero count of matches or of sends is taken as 1, so every lookup sends at least once
    // unless our own names satisfy it.
    l->wanted = wanted == 0 ? 1 : wanted;
    const std::uint8_t count = p.peek8(block.plus(BLOCK_RETRY_COUNT));
    l->sends_left = count == 0 ? 1 : count;
    // An interval of 8 gives 2386360 cycles, about two seconds; 0 resends at every tick.
    l->interval_cycles = p.peek8(block.plus(BLOCK_RETRY_INTERVAL)) * QUARTER_SECOND_CYCLES;
    l->found = 0;
    l->used = 0;
    // Stands while the lookup runs; finish writes the outcome over it.
    set_status(p, block, ST_OK);
    // Our own names first: our broadcast never comes back to us.
    for (const RegisteredName& n : d.names) {
        // Our own names may already be enough: then collect has ended the lookup, the rest are
        // skipped and no packet is sent.
        if (!l->active || n.socket == 0 || !name_matches(l->pattern.bytes, n.name.bytes) ||
            !zone_answers(d, l->pattern.bytes))
            continue;
        std::uint8_t tuple[TUPLE_ADDRESS + NBP_NAME_BYTES];
        const std::uint16_t size = own_tuple(d, n, tuple);
        collect(p, d, *l, tuple, static_cast<std::uint16_t>(size - TUPLE_ADDRESS));
    }
    if (l->active)
        transmit(p, d, *l);
    if (async)
        return;
    // A synchronous lookup returns when it has ended: the clock and the line go on meanwhile.
    // The flag is read through the machine, as the loop of a program would read it.
    const bool enabled = (p.registers().flags & pc::FLAG_INTERRUPT) != 0;
    // Nothing in the loop below sets done. That happens in finish, reached from nbp_tick or
    // nbp_take while this call waits, so interrupts must be on; the caller's setting is put back
    // afterwards.
    p.enable_interrupts();
    const pc::FarAddress done{d.data_segment, pc::near_offset(p, d.data_segment, &l->done)};
    while (p.peek8(done) == 0) {
    }
    if (!enabled)
        p.disable_interrupts();
}

void nbp_take(pc::Platform& p, DriverState& d, const std::uint8_t* data, std::uint16_t length) {
    // Shorter packets cannot hold the header and one tuple's address.
    if (length < NBP_HEADER + TUPLE_ADDRESS)
        return;
    const auto function = static_cast<std::uint8_t>(data[0] >> 4);
    const auto count = static_cast<std::uint8_t>(data[0] & 0x0Fu);
    // The count is not passed on for a lookup: just its first tuple is read.
    if (function == NBP_LKUP)
        answer_lookup(p, d, data[1], data + NBP_HEADER,
                      static_cast<std::uint16_t>(length - NBP_HEADER));
    else if (function == NBP_LKUP_REPLY)
        take_reply(p, d, data[1], count, data + NBP_HEADER,
                   static_cast<std::uint16_t>(length - NBP_HEADER));
    // BrRq and FwdReq are for routers.
}

void rtmp_take(DriverState& d, const std::uint8_t* data, std::uint16_t length) {
    // The sender's network, the ID length in bits (8), the router's node.
    if (length < 4 || data[2] != 8)
        return;
    // The latest router heard replaces the one before. Bytes 00 05 08 80 give network 5 and router
    // 128, and each such packet starts the silence count afresh.
    d.network = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    d.router = data[3];
    d.router_silence_cycles = ROUTER_SILENCE_CYCLES;
}

// Must run once every TICK_CYCLES, as that is what it takes off each countdown.
void nbp_tick(pc::Platform& p, DriverState& d) {
    if (d.router != NODE_UNKNOWN) {
        if (d.router_silence_cycles > TICK_CYCLES) {
            d.router_silence_cycles -= TICK_CYCLES;
        } else {
            d.router = NODE_UNKNOWN; // silent for 50 s: forgotten, with its network
            d.network = 0;
        }
    }
    for (Lookup& l : d.lookups) {
        if (!l.active)
            continue;
        if (l.cycles_to_next > TICK_CYCLES) {
            l.cycles_to_next -= TICK_CYCLES;
            continue;
        }
        // Counted on from when this one was due, so that the retries keep their interval.
        const std::uint32_t late = TICK_CYCLES - l.cycles_to_next;
        transmit(p, d, l);
        l.cycles_to_next = l.cycles_to_next > late ? l.cycles_to_next - late : 0;
    }
}

// Frees every name on the socket, so that lookups are no longer answered with it.
void nbp_socket_closed(DriverState& d, std::uint8_t socket) {
    for (RegisteredName& n : d.names)
        if (n.socket == socket)
            n.socket = 0;
}

} // namespace ltdriver
