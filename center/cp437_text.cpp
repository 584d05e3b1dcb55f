#include "center/cp437_text.h"

#include "center/center_error.h"
#include "wire/cp437.h"
#include "wire/hex_text.h"

#include <cstdint>
#include <optional>

namespace center {

namespace {

struct DecodedChar {
    char32_t code_point = 0;
    std::size_t length = 0; // bytes of UTF-8 it took; 0 when the input is not well-formed
};

// One character of well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
DecodedChar decode_utf8_char(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
        return {};
    }
    if (text.size() - at < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        code_point = code_point << 6 | (byte(i) & 0x3F);
    }
    bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point < smallest || code_point > 0x10FFFF || surrogate) {
        return {};
    }
    return {code_point, length};
}

bool is_control(char32_t code_point) {
    return code_point < 0x20 || code_point == 0x7F;
}

// The code whose glyph is `code_point`, if any; control codes included.
std::optional<std::uint8_t> cp437_code_of(char32_t code_point) {
    if (code_point >= 0x20 && code_point < 0x7F) {
        return static_cast<std::uint8_t>(code_point);
    }
    for (unsigned code = 0x01; code <= 0xFF; ++code) {
        if (wire::cp437_code_point(static_cast<std::uint8_t>(code)) == code_point) {
            return static_cast<std::uint8_t>(code);
        }
    }
    return std::nullopt;
}

// "U+20AC", the way a character is named to a person.
std::string unicode_name(char32_t code_point) {
    return "U+" + wire::hex_upper(code_point, 4);
}

std::string hex_byte(std::uint8_t value) {
    return "0x" + wire::hex_upper(value, 2);
}

} // namespace

std::string encode_cp437(std::string_view utf8, std::string_view what, std::size_t max_chars) {
    std::string stored;
    std::size_t position = 1; // characters counted from 1, as a person reads them
    for (std::size_t at = 0; at < utf8.size(); ++position) {
        DecodedChar c = decode_utf8_char(utf8, at);
        if (c.length == 0) {
            throw CenterError(ErrorKind::bad_input,
                              std::string(what) + ": not valid UTF-8 (byte " +
                                  hex_byte(static_cast<std::uint8_t>(utf8[at])) + " at offset " +
                                  std::to_string(at) + ")");
        }
        if (is_control(c.code_point)) {
            throw CenterError(ErrorKind::bad_input,
                              std::string(what) + ": control character " +
                                  unicode_name(c.code_point) + " at character " +
                                  std::to_string(position) + " cannot be stored");
        }
        auto code = cp437_code_of(c.code_point);
        if (code && is_control(*code)) {
            throw CenterError(ErrorKind::bad_input,
                              std::string(what) + ": \"" + std::string(utf8.substr(at, c.length)) +
                                  "\" (" + unicode_name(c.code_point) + ") at character " +
                                  std::to_string(position) + " is the symbol of control code " +
                                  hex_byte(*code) + " and cannot be stored");
        }
        if (!code) {
            throw CenterError(ErrorKind::bad_input,
                              std::string(what) + ": \"" + std::string(utf8.substr(at, c.length)) +
                                  "\" (" + unicode_name(c.code_point) + ") at character " +
                                  std::to_string(position) + " has no code page 437 form");
        }
        stored.push_back(static_cast<char>(*code));
        at += c.length;
    }
    if (stored.size() > max_chars) {
        throw CenterError(ErrorKind::bad_input,
                          std::string(what) + " has " + std::to_string(stored.size()) +
                              " characters; at most " + std::to_string(max_chars) + " fit");
    }
    return stored;
}

std::string cp437_for_display(std::string_view cp437) {
    return wire::cp437_to_utf8(cp437);
}

} // namespace center
