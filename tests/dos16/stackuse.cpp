// STACKUSE.COM OFFSET BYTES: how deep the resident stack of the watcher on the timer vector was
// used. The entry code fills that stack (BYTES bytes at OFFSET of the watcher's PSP, both in hex,
// from its ELF symbols) with a pattern at start-up; the bytes still holding it from the bottom
// up were never reached. Prints "stack used N of M" in decimal.
#include "dos16/program.h"

#include <cstdint>

namespace stackuse {

namespace {

constexpr std::uint16_t ENTRY_OFFSET = 0x08;
constexpr std::uint16_t CODE_BYTES = 0x10;
constexpr std::uint16_t DATA_BYTES = 16;
constexpr std::uint16_t TIMER_VECTOR_SLOT = 0x08 * 4;
constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
constexpr std::uint16_t TAIL_LENGTH = 0x80;
constexpr std::uint8_t STACK_PATTERN = 0x5A;

char line[40];

std::uint16_t parse_hex(pc::Platform& p, std::uint16_t psp, std::uint16_t& at) {
    std::uint16_t value = 0;
    for (;; ++at) {
        const char c = static_cast<char>(p.peek8(pc::FarAddress{psp, at}));
        if (c == ' ' && value == 0)
            continue;
        std::uint16_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint16_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint16_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint16_t>(c - 'A' + 10);
        else
            return value;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
}

std::uint16_t put_decimal(std::uint16_t n, std::uint16_t value) {
    char digits[6];
    std::uint16_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value = static_cast<std::uint16_t>(value / 10);
    } while (value != 0);
    while (count > 0)
        line[n++] = digits[--count];
    return n;
}

std::uint16_t put_text(std::uint16_t n, const char* text) {
    while (*text != '\0')
        line[n++] = *text++;
    return n;
}

pc::Return stackuse_entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const std::uint16_t own_psp = r.ds;
    std::uint16_t at = TAIL_LENGTH + 1;
    const std::uint16_t offset = parse_hex(p, own_psp, at);
    const std::uint16_t bytes = parse_hex(p, own_psp, at);
    const auto watcher_psp = static_cast<std::uint16_t>(
        p.peek16(pc::FarAddress{0, static_cast<std::uint16_t>(TIMER_VECTOR_SLOT + 2)}) -
        PSP_PARAGRAPHS);
    std::uint16_t untouched = 0;
    while (untouched < bytes &&
           p.peek8(pc::FarAddress{watcher_psp, static_cast<std::uint16_t>(offset + untouched)}) ==
               STACK_PATTERN)
        ++untouched;
    std::uint16_t n = put_text(0, "stack used ");
    n = put_decimal(n, static_cast<std::uint16_t>(bytes - untouched));
    n = put_text(n, " of ");
    n = put_decimal(n, bytes);
    n = put_text(n, "\r\n");
    r.bx = 1;
    r.cx = n;
    r.ds = own_psp;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(line));
    r.ax = 0x4000; // 40h: write to a handle
    p.interrupt(0x21);
    return pc::Return::normal;
}

constexpr pc::RoutineEntry ROUTINES[] = {{ENTRY_OFFSET, stackuse_entry}};
constexpr pc::ProgramImage IMAGE = {"STACKUSE", ROUTINES, 1,           CODE_BYTES,
                                    DATA_BYTES, 0,        ENTRY_OFFSET};

} // namespace

} // namespace stackuse

const pc::ProgramImage& dos16::program_image() {
    return stackuse::IMAGE;
}

DOS16_CODE_BLOCK(stackuse::CODE_BYTES, stackuse::DATA_BYTES)
