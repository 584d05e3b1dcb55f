#include "tlkwatch/lookup.h"

#include "tlkwatch/driver_access.h"

namespace tlkwatch {

namespace {

constexpr std::uint8_t OBJECT_DIGITS = 8;
// Length-prefixed and NUL-ended, copied up to the NUL.
constexpr char CENTER_TYPE[] = "\x07KelvoMC";
constexpr std::uint16_t MATCHES_WANTED = 1;
constexpr std::uint8_t RETRY_INTERVAL = 1;
constexpr std::uint8_t RETRY_COUNT = 7;

// Object, type and zone as three length-prefixed parts.
void build_entity(pc::Platform& p, TlkData& d, bool own_zone) {
    std::uint8_t* e = d.entity_buffer;
    e[0] = OBJECT_DIGITS;
    format_hex8(d.center_id, reinterpret_cast<char*>(e + 1));
    std::uint16_t at = 1 + OBJECT_DIGITS;
    for (std::uint16_t i = 0; CENTER_TYPE[i] != '\0'; ++i)
        e[at++] = static_cast<std::uint8_t>(CENTER_TYPE[i]);
    const std::uint16_t length_at = at++;
    std::uint8_t length = 0;
    if (own_zone) {
        e[at++] = '*';
        length = 1;
    } else {
        // The zone ends at its NUL, and never runs on past NBP's 32 characters.
        const pc::FarAddress zone{d.zone_name.segment, d.zone_name.offset};
        while (length < NBP_PART_MAX) {
            const std::uint8_t c = p.peek8(zone.plus(length));
            if (c == 0)
                break;
            e[at++] = c;
            ++length;
        }
    }
    e[length_at] = length;
}

void take_result(TlkData& d) {
    AtAddress& server = d.session.server_address;
    server.network[0] = d.lookup_result[0];
    server.network[1] = d.lookup_result[1];
    server.node = d.lookup_result[2];
    server.socket = d.lookup_result[3];
}

} // namespace

void format_hex8(std::uint32_t value, char* out) {
    for (std::uint8_t i = 0; i < OBJECT_DIGITS; ++i)
        out[i] = '0';
    std::uint8_t position = OBJECT_DIGITS;
    while (value != 0 && position != 0) {
        const auto digit = static_cast<std::uint8_t>(value & 0xF);
        out[--position] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
        value >>= 4;
    }
}

std::uint16_t lookup_center(pc::Platform& p, TlkData& d, std::uint16_t mode) {
    const bool async = mode == LOOKUP_ASYNCHRONOUS;
    if (async && d.lookup_outstanding != 0)
        return 0; // the driver still holds the block: its completion comes first
    build_entity(p, d, async);
    LookupBlock& b = d.lookup_block;
    b.head.command =
        async ? static_cast<std::uint16_t>(CMD_NBP_LOOKUP | ASYNC_FLAG) : CMD_NBP_LOOKUP;
    b.head.completion =
        async ? FarPointer{RELOOKUP_COMPLETE_OFFSET, p.registers().cs} : FarPointer{0, 0};
    b.matches = MATCHES_WANTED;
    b.result = far_pointer(p, d, d.lookup_result);
    b.result_bytes = LOOKUP_RESULT_BYTES;
    b.retry_interval = RETRY_INTERVAL;
    b.retry_count = RETRY_COUNT;
    b.entity = far_pointer(p, d, d.entity_buffer);
    if (async)
        d.lookup_outstanding = 1;
    call_driver(p, d, &b);
    if (async) {
        // Refused at once: the driver holds nothing and calls no completion.
        if (b.head.status < 0)
            d.lookup_outstanding = 0;
        return 0;
    }
    take_result(d);
    return static_cast<std::uint16_t>(b.head.status);
}

std::uint16_t start_relookup(pc::Platform& p, TlkData& d) {
    lookup_center(p, d, LOOKUP_ASYNCHRONOUS);
    return 0;
}

pc::Return relookup_complete(pc::Platform& p) {
    // DS is the segment of the lookup block, which is TLKWATCH's.
    TlkData& d = tlk_data(p, p.registers().ds);
    d.lookup_outstanding = 0;
    d.lookup_done = 1;
    take_result(d);
    const std::int16_t status = d.lookup_block.head.status;
    d.lookup_failed = status != 0 ? 1 : 0;
    p.registers().ax = static_cast<std::uint16_t>(status);
    return pc::Return::far_return;
}

} // namespace tlkwatch
