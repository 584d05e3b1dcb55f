#include "apps/tool/number.h"

#include <charconv>
#include <string>

namespace tool {

namespace {

bool all_digits(std::string_view text, int base) {
    for (char c : text) {
        const bool decimal = c >= '0' && c <= '9';
        if (!decimal && !(base == 16 && hex_digit(c))) {
            return false;
        }
    }
    return !text.empty();
}

} // namespace

wire::Result<std::uint64_t, std::string> parse_number(std::string_view text, std::uint64_t max) {
    const std::string quoted = in_quotes(text);
    const std::string range = "0.." + std::to_string(max);
    std::string_view digits = text;
    int base = 10;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        base = 16;
    }
    // Checked first because from_chars would accept a sign and stop at a foreign character.
    if (!all_digits(digits, base)) {
        return wire::failure(quoted + " is not a number " + range +
                             " (decimal, or hexadecimal after 0x)");
    }
    std::uint64_t value = 0;
    const auto error =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base).ec;
    if (error != std::errc{} || value > max) {
        return wire::failure(quoted + " is out of range " + range);
    }
    return value;
}

} // namespace tool
