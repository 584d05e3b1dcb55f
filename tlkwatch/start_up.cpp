#include "tlkwatch/start_up.h"

#include "resident/banner.h"
#include "resident/launch_block.h"
#include "resident/messages.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/lookup.h"
#include "tlkwatch/packets.h"

namespace tlkwatch {

namespace {

constexpr std::uint8_t BREAK_VECTOR = 0x23;

// Days from 1 January 1970 to the first day of each month of a common year.
constexpr std::uint16_t DAYS_BEFORE_MONTH[12] = {0,   31,  59,  90,  120, 151,
                                                 181, 212, 243, 273, 304, 334};

// The DOS years 1980..2099: every fourth year is a leap year, 2000 included.
bool leap_year(std::uint16_t year) {
    return year % 4 == 0;
}

std::uint32_t days_since_1970(const resident::DosDateTime& now) {
    std::uint32_t days = 0;
    for (std::uint16_t year = 1970; year < now.year; ++year)
        days += leap_year(year) ? 366 : 365;
    const std::uint8_t month = (now.month >= 1 && now.month <= 12) ? now.month : 1;
    days += DAYS_BEFORE_MONTH[month - 1];
    if (month > 2 && leap_year(now.year))
        ++days;
    return days + (now.day >= 1 ? now.day - 1u : 0u);
}

void clear_bytes(void* object, std::uint16_t count) {
    auto* bytes = static_cast<unsigned char*>(object);
    for (std::uint16_t i = 0; i < count; ++i)
        bytes[i] = 0;
}

// Prints the message and ends the process; the exit code is the message's number, so that the
// launcher can tell why without reading the screen.
void end_with(pc::Platform& p, TlkData& d, std::uint8_t message) {
    resident::print_message(p, d.common, message);
    resident::dos_terminate(p, message);
}

void tlk_start_up(pc::Platform& p, TlkData& d, std::uint16_t psp) {
    const resident::LaunchBlock block(psp);
    const std::uint16_t cs = p.registers().cs;

    if (block.launch_marker(p) != resident::STARTED_BY_LAUNCHER) {
        end_with(p, d, resident::MSG_DIRECT_TLKWATCH);
        return;
    }
    resident::dos_set_vector(p, BREAK_VECTOR, pc::FarAddress{cs, IGNORE_BREAK_OFFSET});
    if (find_driver(p) == 0) {
        end_with(p, d, resident::MSG_DRIVER_MISSING);
        return;
    }
    block.write_resident_marker(p);
    block.set_active(p);
    resident::keep_launch_references(d.common, block);
    block.write_unload_hook(p, pc::FarAddress{cs, TLK_UNLOAD_OFFSET});

    const std::uint16_t network = check_network(p, d);
    if (network != 0) {
        resident::dos_terminate(p, static_cast<std::uint8_t>(network));
        return;
    }
    parse_hex8(p, block.field(resident::CENTER_ID_OFFSET), &d.center_id);
    d.session.fetch_word =
        static_cast<std::int16_t>(p.peek16(block.field(resident::FETCH_WORD_OFFSET)));
    parse_hex8(p, block.field(resident::MAILBOX_ID_OFFSET), &d.session.mailbox_id);
    prepare_zone_name(p, block.field(resident::ZONE_NAME_OFFSET));
    d.zone_name = FarPointer{resident::ZONE_NAME_OFFSET, psp};
    d.session.session_id = session_id_from(resident::dos_date_time(p));

    // From here on the listener may be called, and it finds the data through the code words.
    save_data_segment(p);
    if (open_socket(p, d) != 0) {
        end_with(p, d, resident::MSG_DRIVER_MISSING);
        return;
    }
    if (lookup_center(p, d, LOOKUP_SYNCHRONOUS) != 0) {
        close_socket(p, d);
        end_with(p, d, resident::MSG_CENTER_NOT_FOUND);
        return;
    }
    prepare_packet_blocks(p, d);
    if (start_timer(p, d, TIMER_FIRST_UNITS) < 0) {
        close_socket(p, d);
        end_with(p, d, resident::MSG_DRIVER_MISSING);
        return;
    }
    resident::print_message(p, d.common, resident::MSG_ACTIVE);
    resident::dos_keep_resident(p, resident_paragraphs(psp, d.common.data_segment), 0);
}

} // namespace

void parse_hex8(pc::Platform& p, pc::FarAddress digits, std::uint32_t* result) {
    std::uint32_t sum = 0;
    for (std::uint16_t i = 0; i < resident::HEX_ID_DIGITS; ++i) {
        const auto byte = static_cast<std::int8_t>(p.peek8(digits.plus(i)));
        const auto value = static_cast<std::int16_t>(byte >= 'A' ? byte - 55 : byte - 48);
        // Shifted as an unsigned 32-bit number: a negative digit wraps as the sum of its
        // two's-complement form would, without the undefined shift of a negative value.
        const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        sum += widened << (28 - 4 * i);
    }
    *result = sum;
}

void prepare_zone_name(pc::Platform& p, pc::FarAddress zone) {
    pc::FarAddress cursor = zone;
    for (std::uint16_t step = 0; step < ZONE_SCAN_STEPS; ++step) {
        if (p.peek8(cursor) == resident::ZONE_END_MARK)
            p.poke8(cursor, 0);
        else
            cursor = cursor.plus(1);
    }
}

std::uint16_t session_id_from(const resident::DosDateTime& now) {
    const std::uint32_t seconds =
        days_since_1970(now) * 86400u + now.hour * 3600u + now.minute * 60u + now.second;
    const std::uint32_t low = seconds & 0xFFFFu;
    return static_cast<std::uint16_t>(low * low);
}

std::uint16_t resident_paragraphs(std::uint16_t psp, std::uint16_t data_segment) {
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(data_segment - psp) * 16u + sizeof(TlkData);
    return static_cast<std::uint16_t>((bytes % 16 == 0 ? bytes : bytes + 16) / 16);
}

pc::Return tlk_entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const std::uint16_t psp = r.ds;
    // Small model: DS is the data segment that holds the stack.
    r.ds = r.ss;
    load_code_words(p);
    TlkData& d = tlk_data(p, r.ds);
    clear_bytes(&d, sizeof d);
    init_tlk_data(d, r.ds);
    tlk_start_up(p, d, psp);
    return pc::Return::normal;
}

} // namespace tlkwatch
