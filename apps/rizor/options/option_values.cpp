/*
 * Reads the time of day, the raw mailbox bytes and the DOS version from text, refusing whatever
 * does not fit the form exactly. The two dotted or colon-separated forms are cut at their
 * separators and go through small_decimal, whose -1 for bad digits is caught by the callers' range
 * checks. The refusals carry no option name; the code that reads the options puts it in front.
 */
#include "apps/rizor/options/option_values.h"

#include "apps/tool/number.h"

#include <string>

namespace rizor {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of 1 to `max_digits` decimal digits, or -1.
int small_decimal(std::string_view text, std::size_t max_digits) {
    // The length limit also keeps the sum from overflowing; the callers ask for at most 3 digits,
    // so 999 is the largest value.
    if (text.empty() || text.size() > max_digits) {
        return -1;
    }
    int value = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

wire::Result<machine::TimeOfDay, std::string> parse_clock(std::string_view text) {
    const wire::Failure<std::string> refused{
        tool::in_quotes(text) + " is not a time of day (HH:MM:SS, 00:00:00 to 23:59:59)"};
    const std::size_t first = text.find(':');
    // With no first colon the second becomes npos as well, so the single test below covers both.
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return refused;
    }
    const int hours = small_decimal(text.substr(0, first), 2);
    const std::string_view minutes_text = text.substr(first + 1, second - first - 1);
    const std::string_view seconds_text = text.substr(second + 1);
    // Minutes and seconds need exactly two digits, while hours may have one: "8:05:00" passes and
    // "8:5:00" does not. A third colon ends up in the seconds text and is refused there.
    const int minutes = minutes_text.size() == 2 ? small_decimal(minutes_text, 2) : -1;
    const int seconds = seconds_text.size() == 2 ? small_decimal(seconds_text, 2) : -1;
    // The tests below 0 catch the -1 of an unreadable part, and the upper limits make the casts to
    // a byte lossless.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) {
        return refused;
    }
    return machine::TimeOfDay{static_cast<std::uint8_t>(hours), static_cast<std::uint8_t>(minutes),
                              static_cast<std::uint8_t>(seconds)};
}

wire::Result<MailboxBytes, std::string> parse_mailbox_bytes(std::string_view text) {
    MailboxBytes bytes{};
    const std::string wanted = std::to_string(bytes.size() * 2) + " hex digits (" +
                               std::to_string(bytes.size()) + " bytes)";
    // Checking the length first guarantees that each substr in the loop yields a full pair of
    // digits.
    if (text.size() != bytes.size() * 2) {
        return wire::failure("the mailbox bytes need " + wanted + ", not " +
                             std::to_string(text.size()) + " characters");
    }
    // The byte number in the refusal counts from 0, so a bad first pair is reported at byte 0.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::optional<std::uint8_t> byte = tool::hex_byte(text.substr(2 * i, 2));
        if (!byte) {
            return wire::failure("the mailbox bytes need " + wanted + "; " +
                                 tool::in_quotes(text.substr(2 * i, 2)) + " at byte " +
                                 std::to_string(i) + " is not hexadecimal");
        }
        bytes[i] = *byte;
    }
    return bytes;
}

wire::Result<DosVersion, std::string> parse_dos_version(std::string_view text) {
    const wire::Failure<std::string> refused{
        tool::in_quotes(text) + " is not a DOS version (X.Y with X 0..255 and Y of 1 or 2 digits, "
                                "as in 3.30 or 6.22)"};
    const std::size_t point = text.find('.');
    const int major = small_decimal(text.substr(0, point), 3);
    // Three digits reach 999, so 256 to 999 has to be refused before the cast to a byte.
    if (major < 0 || major > 255) {
        return refused;
    }
    if (point == std::string_view::npos) {
        return DosVersion{static_cast<std::uint8_t>(major), 0};
    }
    const std::string_view minor_text = text.substr(point + 1);
    int minor = small_decimal(minor_text, 2);
    // A point with nothing after it, as in "3.", gives an empty minor text, hence -1 and a
    // refusal.
    if (minor < 0) {
        return refused;
    }
    // One digit is tenths: DOS 3.3 is 3.30 and reports 30.
    if (minor_text.size() == 1) {
        // The test is on the number of digits, not on the value: "6.2" becomes 20, while "6.02"
        // stays 2.
        minor *= 10;
    }
    return DosVersion{static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

} // namespace rizor
