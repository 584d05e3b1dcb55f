#include "rizor_com/launch_options.h"

#include "resident/launch_block.h"

namespace rizor {

namespace {

constexpr std::uint16_t BLOCK_START = resident::LAUNCH_BLOCK_OFFSET;

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool parse_number(const char* text, std::uint16_t length, std::uint32_t& value) {
    value = 0;
    if (length == 0)
        return false;
    const bool hex = length > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    for (std::uint16_t i = hex ? 2 : 0; i < length; ++i) {
        const int digit =
            hex ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return false;
        const std::uint32_t base = hex ? 16u : 10u;
        if (value > (0xFFFFFFFFu - static_cast<std::uint32_t>(digit)) / base)
            return false; // more than 32 bits
        value = value * base + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Up to 8 hex digits, right-aligned in the 8-character field with leading zeros.
bool put_hex_id(char (&field)[resident::HEX_ID_DIGITS], const char* text, std::uint16_t length) {
    constexpr std::uint16_t DIGITS = resident::HEX_ID_DIGITS;
    if (length == 0 || length > DIGITS)
        return false;
    for (std::uint16_t i = 0; i < length; ++i)
        if (hex_digit(text[i]) < 0)
            return false;
    for (std::uint16_t i = 0; i < DIGITS; ++i)
        field[i] = i < DIGITS - length ? '0' : text[i - (DIGITS - length)];
    return true;
}

// OFFSET=HEX: a PSP offset in the block, then bytes as pairs of hex digits that stay inside it.
bool put_raw_bytes(LaunchOptions& o, const char* text, std::uint16_t length) {
    std::uint16_t equals = 0;
    while (equals < length && text[equals] != '=')
        ++equals;
    std::uint32_t offset = 0;
    const auto digits = static_cast<std::uint16_t>(length - equals - 1);
    if (equals == length || !parse_number(text, equals, offset) || offset < BLOCK_START ||
        digits == 0 || digits % 2 != 0 || offset + digits / 2 > BLOCK_START + sizeof o.block)
        return false;
    const char* hex = text + equals + 1;
    for (std::uint16_t i = 0; i < digits; i += 2) {
        const int high = hex_digit(hex[i]);
        const int low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        o.block[offset - BLOCK_START + i / 2] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

constexpr const char* NOT_A_NUMBER = "not a 32-bit number (decimal, or hex after 0x)";

// Nothing when the option was taken, else why not.
const char* apply_option(LaunchOptions& o, char letter, const char* value, std::uint16_t length) {
    resident::LaunchFields& f = o.fields;
    std::uint32_t number = 0;
    switch (letter) {
    case 'P':
        if (length != resident::MAILBOX_PATH_LEN)
            return "the mailbox path must be exactly 23 characters";
        for (std::uint16_t i = 0; i < length; ++i)
            f.mailbox_path[i] = static_cast<std::uint8_t>(value[i]);
        return nullptr;
    case 'Z':
        return resident::set_zone_name(f, value, length) ? nullptr
                                                         : "a zone has at most 32 characters";
    case 'C':
    case 'I':
        return put_hex_id(letter == 'C' ? f.center_id : f.mailbox_id, value, length)
                   ? nullptr
                   : "an id is 1 to 8 hex digits";
    case 'B':
        return put_raw_bytes(o, value, length)
                   ? nullptr
                   : "OFFSET=HEX: a PSP offset 0x80..0xFF, then pairs of hex digits that end "
                     "by 0xFF";
    case 'F':
    case 'M':
    case 'N':
    case 'W':
    case 'L':
        break;
    default:
        return "no such option (RIZOR /? lists them)";
    }
    if (!parse_number(value, length, number))
        return NOT_A_NUMBER;
    switch (letter) {
    case 'F':
        f.flags = static_cast<std::uint8_t>(number);
        return number <= 0xFF ? nullptr : "flags are 0..255";
    case 'M':
        f.seen_mail_id = number;
        return nullptr;
    case 'N':
        f.seen_notice_id = number;
        return nullptr;
    case 'W':
        f.fetch_word = static_cast<std::int16_t>(number);
        return number <= 0xFFFF ? nullptr : "the fetch word is 0..65535";
    default: // 'L'
        f.launch_marker = static_cast<std::uint8_t>(number);
        return number <= 0xFF ? nullptr : "the launch marker is 0..255";
    }
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads the words of the line. The /B: bytes go over the fields, wherever they stand on the
// line: the first reading takes every word (and checks the /B: words too), the second, once the
// fields are in the block, writes only the /B: bytes again.
void read_words(const char* text, std::uint16_t length, LaunchOptions& o, bool bytes_only) {
    std::uint16_t i = 0;
    while (i < length && o.error == nullptr) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
            ++i;
            continue;
        }
        std::uint16_t end = i;
        while (end < length && text[end] != ' ' && text[end] != '\t' && text[end] != '\r')
            ++end;
        const char* word = text + i;
        const auto word_length = static_cast<std::uint16_t>(end - i);
        i = end;
        if (bytes_only) {
            if (word[0] == '/' && word_length > 3 && upper(word[1]) == 'B' && word[2] == ':')
                put_raw_bytes(o, word + 3, static_cast<std::uint16_t>(word_length - 3));
            continue;
        }
        if (word[0] == '/' && word_length == 2 && upper(word[1]) == 'U') {
            o.unload = true;
        } else if (word[0] == '/' && word_length == 2 && word[1] == '?') {
            o.usage = true;
        } else if (word[0] == '/') {
            o.error = word_length < 3 || word[2] != ':'
                          ? "an option is /X:VALUE (RIZOR /? lists them)"
                          : apply_option(o, upper(word[1]), word + 3,
                                         static_cast<std::uint16_t>(word_length - 3));
        } else if (o.program[0] != '\0') {
            o.error = "one program only";
        } else if (word_length >= PATH_BYTES) {
            o.error = "the program's path is too long";
        } else {
            for (std::uint16_t k = 0; k < word_length; ++k)
                o.program[k] = word[k];
        }
        if (o.error != nullptr) {
            for (std::uint16_t k = 0; k < word_length && k + 1 < PATH_BYTES; ++k)
                o.error_word[k] = word[k];
        }
    }
}

} // namespace

void read_options(const std::uint8_t* tail, LaunchOptions& o) {
    const auto* text = reinterpret_cast<const char*>(tail + 1);
    const std::uint16_t length = tail[0] < 127 ? tail[0] : 127;
    read_words(text, length, o, false);
    resident::write_launch_block(o.fields, o.block);
    if (o.error == nullptr)
        read_words(text, length, o, true);
    if (o.error == nullptr && !o.unload && !o.usage && o.program[0] == '\0')
        o.error = "no program named (RIZOR /? gives the usage)";
}

const char USAGE[] =
    "RIZOR [options] PROGRAM   start PROGRAM (SHRWATCH.COM, TLKWATCH.COM) with a launch block\r\n"
    "RIZOR /U                  unload the resident copy started last\r\n"
    "RIZOR /?                  this text\r\n"
    "Options, /X:VALUE, numbers decimal or 0x-hex:\r\n"
    "  /P:PATH   the 23-character mailbox path     /F:N  flags, 0..255 (default 6)\r\n"
    "  /M:N /N:N the seen mail and notice ids      /Z:ZONE  the zone, up to 32 characters\r\n"
    "  /C:HEX /I:HEX  the center and mailbox ids, up to 8 hex digits\r\n"
    "  /W:N  the fetch word, 0..65535              /L:N  the launch marker (default 1)\r\n"
    "  /B:OFFSET=HEX  bytes at a PSP offset 0x80..0xFF, over the fields\r\n"
    "Exit code: the watcher's (or the unload result); 255 for RIZOR's own trouble.\r\n";

} // namespace rizor
