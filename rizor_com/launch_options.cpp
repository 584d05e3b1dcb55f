#include "rizor_com/launch_options.h"

#include "resident/launch_block.h"

namespace rizor {

namespace {

constexpr std::uint16_t BLOCK_START = 0x80; // the launch block's PSP offset
constexpr std::uint8_t DEFAULT_FLAGS = resident::FLAG_BEEP | resident::FLAG_BANNER;
constexpr std::uint16_t MAILBOX_PATH_CHARS = 23;
// The zone may be up to 33 characters and never reaches past 0xCA.
constexpr std::uint16_t ZONE_MAX_CHARS = 33;
constexpr std::uint8_t ZONE_END_MARK = 0x02;

std::uint8_t& at(LaunchOptions& o, std::uint16_t psp_offset) {
    return o.block[psp_offset - BLOCK_START];
}

void put32(LaunchOptions& o, std::uint16_t psp_offset, std::uint32_t value) {
    for (std::uint16_t i = 0; i < 4; ++i)
        at(o, static_cast<std::uint16_t>(psp_offset + i)) =
            static_cast<std::uint8_t>(value >> (8 * i));
}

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
bool put_hex_id(LaunchOptions& o, std::uint16_t psp_offset, const char* text,
                std::uint16_t length) {
    if (length == 0 || length > 8)
        return false;
    for (std::uint16_t i = 0; i < length; ++i)
        if (hex_digit(text[i]) < 0)
            return false;
    for (std::uint16_t i = 0; i < 8; ++i)
        at(o, static_cast<std::uint16_t>(psp_offset + i)) =
            static_cast<std::uint8_t>(i < 8 - length ? '0' : text[i - (8 - length)]);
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
        const auto at_block = static_cast<std::uint16_t>(offset - BLOCK_START + i / 2);
        o.raw_bytes[at_block] = static_cast<std::uint8_t>(high * 16 + low);
        o.raw_byte_set[at_block] = true;
    }
    return true;
}

constexpr const char* NOT_A_NUMBER = "not a 32-bit number (decimal, or hex after 0x)";

// Nothing when the option was taken, else why not.
const char* apply_option(LaunchOptions& o, char letter, const char* value, std::uint16_t length) {
    std::uint32_t number = 0;
    switch (letter) {
    case 'P':
        if (length != MAILBOX_PATH_CHARS)
            return "the mailbox path must be exactly 23 characters";
        for (std::uint16_t i = 0; i < length; ++i)
            at(o, static_cast<std::uint16_t>(resident::MAILBOX_PATH_OFFSET + i)) =
                static_cast<std::uint8_t>(value[i]);
        return nullptr;
    case 'Z':
        if (length > ZONE_MAX_CHARS)
            return "a zone has at most 33 characters";
        for (std::uint16_t i = 0; i < length; ++i)
            o.zone[i] = value[i];
        o.zone_length = length;
        return nullptr;
    case 'C':
    case 'I':
        return put_hex_id(o,
                          letter == 'C' ? resident::CENTER_ID_OFFSET : resident::MAILBOX_ID_OFFSET,
                          value, length)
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
        at(o, resident::RESIDENT_FLAGS_OFFSET) = static_cast<std::uint8_t>(number);
        return number <= 0xFF ? nullptr : "flags are 0..255";
    case 'M':
        o.seen_mail_id = number;
        return nullptr;
    case 'N':
        o.seen_notice_id = number;
        return nullptr;
    case 'W':
        at(o, resident::FETCH_WORD_OFFSET) = static_cast<std::uint8_t>(number);
        at(o, resident::FETCH_WORD_OFFSET + 1) = static_cast<std::uint8_t>(number >> 8);
        return number <= 0xFFFF ? nullptr : "the fetch word is 0..65535";
    default: // 'L'
        at(o, resident::LAUNCH_MARKER_OFFSET) = static_cast<std::uint8_t>(number);
        return number <= 0xFF ? nullptr : "the launch marker is 0..255";
    }
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

void read_options(const std::uint8_t* tail, LaunchOptions& o) {
    at(o, resident::LAUNCH_MARKER_OFFSET) = resident::STARTED_BY_LAUNCHER;
    at(o, resident::RESIDENT_FLAGS_OFFSET) = DEFAULT_FLAGS;
    for (std::uint16_t i = 0; i < 8; ++i) {
        at(o, static_cast<std::uint16_t>(resident::CENTER_ID_OFFSET + i)) = '0';
        at(o, static_cast<std::uint16_t>(resident::MAILBOX_ID_OFFSET + i)) = '0';
    }
    const auto* text = reinterpret_cast<const char*>(tail + 1);
    const std::uint16_t length = tail[0] < 127 ? tail[0] : 127;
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
        i = end;
    }
    put32(o, resident::SEEN_MAIL_ID_OFFSET, o.seen_mail_id);
    put32(o, resident::SEEN_NOTICE_ID_OFFSET, o.seen_notice_id);
    // The zone ends with 0x02, which the watcher turns into its NUL; a zone of more than four
    // characters lies on the seen ids, which go back once the watcher is resident.
    if (o.zone_length > 0) {
        for (std::uint16_t k = 0; k < o.zone_length; ++k)
            at(o, static_cast<std::uint16_t>(resident::ZONE_NAME_OFFSET + k)) =
                static_cast<std::uint8_t>(o.zone[k]);
        at(o, static_cast<std::uint16_t>(resident::ZONE_NAME_OFFSET + o.zone_length)) =
            ZONE_END_MARK;
    }
    for (std::uint16_t k = 0; k < sizeof o.block; ++k)
        if (o.raw_byte_set[k])
            o.block[k] = o.raw_bytes[k];
    if (o.error == nullptr && !o.unload && !o.usage && o.program[0] == '\0')
        o.error = "no program named (RIZOR /? gives the usage)";
}

const char USAGE[] =
    "RIZOR [options] PROGRAM   start PROGRAM (SHRWATCH.COM, TLKWATCH.COM) with a launch block\r\n"
    "RIZOR /U                  unload the resident copy started last\r\n"
    "RIZOR /?                  this text\r\n"
    "Options, /X:VALUE, numbers decimal or 0x-hex:\r\n"
    "  /P:PATH   the 23-character mailbox path     /F:N  flags, 0..255 (default 6)\r\n"
    "  /M:N /N:N the seen mail and notice ids      /Z:ZONE  the zone, up to 33 characters\r\n"
    "  /C:HEX /I:HEX  the center and mailbox ids, up to 8 hex digits\r\n"
    "  /W:N  the fetch word, 0..65535              /L:N  the launch marker (default 1)\r\n"
    "  /B:OFFSET=HEX  bytes at a PSP offset 0x80..0xFF, over the fields\r\n"
    "Exit code: the watcher's (or the unload result); 255 for RIZOR's own trouble.\r\n";

} // namespace rizor
