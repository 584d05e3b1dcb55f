/*
 * Converts a typed duration to PIT input cycles in integer arithmetic, so that no floating-point
 * error enters. The unit is split off the end, the number is checked and divided at its point, and
 * both halves are joined as a count of millionths of a unit. That count is scaled by the unit's
 * ratio and rounded once. Malformed text, too many fraction digits and results beyond 64 bits each
 * get their own refusal.
 */
#include "apps/rizor/options/duration.h"

#include "machine/pit.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>

namespace rizor {

namespace {

// Wide enough for a 64-bit count of units times the fraction's scale times the cycles of an
// hour, so the conversion is exact up to its one rounding.
__extension__ typedef unsigned __int128 Wide;

constexpr int MAX_FRACTION_DIGITS = 6;
// This is 10 to the power of MAX_FRACTION_DIGITS, and the two must change together: with more
// digits allowed, place would reach 0 and the extra digits would be lost.
constexpr std::uint64_t FRACTION_SCALE = 1000000;

// The ratio stays a fraction because 1193182 cycles a second is no whole number per millisecond;
// dividing here would add an error that grows with the count.
struct Unit {
    std::string_view suffix;
    std::uint64_t cycles_numerator; // cycles of one unit = numerator / denominator
    std::uint64_t cycles_denominator;
};

// "ms" comes before "m" and "s" so that the longest suffix wins.
constexpr std::array<Unit, 5> UNITS = {{
    {"ms", machine::PIT_INPUT_HZ, 1000},
    {"s", machine::PIT_INPUT_HZ, 1},
    {"m", machine::PIT_INPUT_HZ * 60ull, 1},
    {"h", machine::PIT_INPUT_HZ * 3600ull, 1},
    {"t", CYCLES_PER_TICK, 1},
}};

// Decimal digits only; an empty text counts only where `may_be_empty` says so.
bool all_digits(std::string_view text, bool may_be_empty = false) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return may_be_empty || !text.empty();
}

wire::Failure<std::string> not_a_duration(std::string_view text) {
    return wire::failure(tool::in_quotes(text) +
                         " is not a duration (a number and a unit: ms, s, m, h, or t for timer "
                         "ticks, as in 90s or 1500t)");
}

wire::Failure<std::string> too_long(std::string_view text) {
    return wire::failure(tool::in_quotes(text) + " is too long a time");
}

} // namespace

wire::Result<std::uint64_t, std::string> parse_duration(std::string_view text) {
    const Unit* unit = nullptr;
    for (const Unit& candidate : UNITS) {
        if (text.ends_with(candidate.suffix)) {
            unit = &candidate;
            break;
        }
    }
    if (unit == nullptr) {
        return not_a_duration(text);
    }
    const std::string_view number = text.substr(0, text.size() - unit->suffix.size());
    const std::size_t point = number.find('.');
    // Without a point this is the whole number, since substr accepts npos as a length.
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
    // Digits are required on both sides of a point: "5.s" fails here and ".5s" fails on its empty
    // whole part. In "1.2.3s" the second point lands in the fraction, which is not all digits.
    const bool point_without_digits = point != std::string_view::npos && fraction.empty();
    if (!all_digits(whole) || point_without_digits || !all_digits(fraction, true)) {
        return not_a_duration(text);
    }
    if (fraction.size() > MAX_FRACTION_DIGITS) {
        return wire::failure(tool::in_quotes(text) + " has more than " +
                             std::to_string(MAX_FRACTION_DIGITS) + " digits after the point");
    }

    std::uint64_t units = 0;
    // Only digits are left, so the one way to fail is a number beyond 64 bits.
    if (std::from_chars(whole.data(), whole.data() + whole.size(), units).ec != std::errc{}) {
        return too_long(text);
    }
    std::uint64_t millionths = 0;
    std::uint64_t place = FRACTION_SCALE;
    // For "25" the places are 100000 and 10000, giving 200000 + 50000 = 250000 millionths.
    for (char c : fraction) {
        place /= 10;
        millionths += static_cast<std::uint64_t>(c - '0') * place;
    }
    const Wide scaled = Wide{units} * FRACTION_SCALE + millionths;
    const Wide denominator = Wide{unit->cycles_denominator} * FRACTION_SCALE;
    // Adding half the denominator rounds to nearest. For 1ms, 1000000 * 1193182 over 1000 *
    // 1000000 is 1193.182, which becomes 1193 cycles.
    const Wide cycles = (scaled * unit->cycles_numerator + denominator / 2) / denominator;
    // Tested while still wide, because the cast below would wrap around.
    if (cycles > UINT64_MAX) {
        return too_long(text);
    }
    return static_cast<std::uint64_t>(cycles);
}

} // namespace rizor
