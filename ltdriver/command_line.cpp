#include "ltdriver/command_line.h"

namespace ltdriver {

namespace {

constexpr std::uint8_t TAIL_MAX = 127;

std::uint8_t upper(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

int digit_of(std::uint8_t c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && upper(c) >= 'A' && upper(c) <= 'F')
        return upper(c) - 'A' + 10;
    return -1;
}

// Decimal or 0x-hex; false for anything else, or a value that does not fit 16 bits.
bool parse_number(const std::uint8_t* text, std::uint16_t length, std::uint16_t& value) {
    value = 0;
    const bool hex = length > 2 && text[0] == '0' && upper(text[1]) == 'X';
    const std::uint16_t first = hex ? 2 : 0;
    if (length <= first)
        return false;
    std::uint32_t sum = 0;
    for (std::uint16_t i = first; i < length; ++i) {
        const int digit = digit_of(text[i], hex);
        if (digit < 0)
            return false;
        sum = sum * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
        if (sum > 0xFFFFu)
            return false;
    }
    value = static_cast<std::uint16_t>(sum);
    return true;
}

bool starts_with(const std::uint8_t* text, std::uint16_t length, const char* word) {
    std::uint16_t i = 0;
    for (; word[i] != 0; ++i)
        if (i >= length || upper(text[i]) != static_cast<std::uint8_t>(word[i]))
            return false;
    return true;
}

bool is_space(std::uint8_t c) {
    return c == ' ' || c == '\t';
}

} // namespace

DriverOptions read_command_line(const std::uint8_t* tail) {
    DriverOptions options;
    const std::uint16_t length = tail[0] > TAIL_MAX ? TAIL_MAX : tail[0];
    const std::uint8_t* text = tail + 1;
    std::uint16_t at = 0;
    while (at < length && text[at] != '\r') {
        if (is_space(text[at])) {
            ++at;
            continue;
        }
        std::uint16_t end = at;
        while (end < length && !is_space(text[end]) && text[end] != '\r' &&
               !(end > at && text[end] == '/'))
            ++end;
        const std::uint8_t* word = text + at;
        const auto word_length = static_cast<std::uint16_t>(end - at);
        std::uint16_t value = 0;
        if (starts_with(word, word_length, "/COM:")) {
            if (!parse_number(word + 5, static_cast<std::uint16_t>(word_length - 5), value) ||
                (value != 1 && value != 2)) {
                options.error = CommandLineError::bad_port;
                return options;
            }
            options.com = static_cast<std::uint8_t>(value);
        } else if (starts_with(word, word_length, "/INT:")) {
            if (!parse_number(word + 5, static_cast<std::uint16_t>(word_length - 5), value) ||
                value < LOWEST_VECTOR || value > 0xFF) {
                options.error = CommandLineError::bad_vector;
                return options;
            }
            options.vector = static_cast<std::uint8_t>(value);
        } else {
            options.error = CommandLineError::unknown_option;
            return options;
        }
        at = end;
    }
    return options;
}

} // namespace ltdriver
