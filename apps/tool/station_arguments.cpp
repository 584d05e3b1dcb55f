#include "apps/tool/station_arguments.h"

#include "apps/tool/number.h"
#include "atalk/clock.h"

#include <charconv>
#include <string>

namespace tool {

namespace {

constexpr std::uint64_t LONGEST_SECONDS = 24 * 3600;
constexpr std::size_t MOST_FRACTION_DIGITS = 3;

bool all_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

// Decimal digits only, so that "+5" or " 5" are refused rather than read.
bool decimal(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    return all_digits(text) &&
           std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{} &&
           value <= max;
}

} // namespace

wire::Result<std::uint64_t, std::string> parse_count(std::string_view what, std::string_view text,
                                                     std::uint64_t min, std::uint64_t max) {
    const auto number = parse_number(text, max);
    if (!number || *number < min)
        return wire::failure(std::string(what) + " " + in_quotes(text) + " is not a number " +
                             std::to_string(min) + ".." + std::to_string(max));
    return *number;
}

wire::Result<std::uint64_t, std::string> parse_seconds(std::string_view what,
                                                       std::string_view text) {
    const wire::Failure<std::string> refused{
        std::string(what) + " " + in_quotes(text) +
        " is not a time in seconds (as 5, 5s or 0.5s, at most a day)"};
    std::string_view number = text;
    if (number.ends_with('s'))
        number.remove_suffix(1);
    const std::size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
    std::uint64_t seconds = 0;
    if (!decimal(whole, LONGEST_SECONDS, seconds) ||
        (point != std::string_view::npos && !all_digits(fraction)) ||
        fraction.size() > MOST_FRACTION_DIGITS)
        return refused;
    std::uint64_t thousandths = 0;
    for (std::size_t i = 0; i < MOST_FRACTION_DIGITS; ++i)
        thousandths = thousandths * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    const std::uint64_t ms = seconds * 1000 + thousandths;
    if (ms == 0 || ms > LONGEST_SECONDS * 1000)
        return refused;
    return ms * atalk::CYCLES_PER_SECOND / 1000;
}

wire::Result<atalk::DdpAddress, std::string> parse_node_address(std::string_view text) {
    const std::size_t dot = text.find('.');
    std::uint64_t network = 0;
    std::uint64_t node = 0;
    if (dot == std::string_view::npos || !decimal(text.substr(0, dot), 0xFFFF, network) ||
        !decimal(text.substr(dot + 1), atalk::LLAP_NODE_BROADCAST - 1, node) || node == 0)
        return wire::failure(in_quotes(text) +
                             " is not a node address NET.NODE (network 0..65535, node 1..254, "
                             "in decimal, as 0.12)");
    return atalk::DdpAddress{static_cast<std::uint16_t>(network), static_cast<std::uint8_t>(node),
                             0};
}

} // namespace tool
