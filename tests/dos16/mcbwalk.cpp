// MCBWALK.COM: prints DOS's memory chain, a line per block (its segment, owner, size and the
// owner's name that DOS keeps in it), so that a DOSBox test can read a resident program's size
// off the chain itself rather than off what the program meant to keep.
#include "dos16/program.h"

#include <cstdint>

namespace mcbwalk {

namespace {

constexpr std::uint16_t ENTRY_OFFSET = 0x08;
constexpr std::uint16_t CODE_BYTES = 0x10;
constexpr std::uint16_t DATA_BYTES = 16;
constexpr std::uint16_t NAME_OFFSET = 8;
constexpr std::uint16_t NAME_BYTES = 8;
// More blocks than any chain DOSBox builds: a broken chain still ends.
constexpr std::uint16_t MOST_BLOCKS = 256;

char line[80];

std::uint16_t put_text(std::uint16_t n, const char* text) {
    while (*text != '\0')
        line[n++] = *text++;
    return n;
}

std::uint16_t put_hex16(std::uint16_t n, std::uint16_t value) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        line[n++] = DIGITS[(value >> shift) & 0xF];
    return n;
}

std::uint16_t put_decimal(std::uint16_t n, std::uint32_t value) {
    char digits[10];
    std::uint16_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        line[n++] = digits[--count];
    return n;
}

void write_line(pc::Platform& p, std::uint16_t own_psp, std::uint16_t length) {
    pc::Registers& r = p.registers();
    r.bx = 1; // standard output, redirected by the test
    r.cx = length;
    r.ds = own_psp;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(line));
    r.ax = 0x4000; // 40h: write to a handle
    p.interrupt(0x21);
}

pc::Return mcbwalk_entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const std::uint16_t own_psp = r.ds;
    r.ax = 0x5200; // 52h: DOS's list of lists; the first block's segment is the word before it
    p.interrupt(0x21);
    std::uint16_t block = p.peek16(pc::FarAddress{r.es, static_cast<std::uint16_t>(r.bx - 2)});
    for (std::uint16_t i = 0; i < MOST_BLOCKS; ++i) {
        const std::uint8_t kind = p.peek8(pc::FarAddress{block, 0});
        if (kind != 'M' && kind != 'Z')
            break;
        const std::uint16_t owner = p.peek16(pc::FarAddress{block, 1});
        const std::uint16_t paragraphs = p.peek16(pc::FarAddress{block, 3});
        std::uint16_t n = put_text(0, "block ");
        n = put_hex16(n, block);
        n = put_text(n, " owner ");
        n = put_hex16(n, owner);
        n = put_text(n, " bytes ");
        n = put_decimal(n, static_cast<std::uint32_t>(paragraphs) * 16u);
        n = put_text(n, " name ");
        for (std::uint16_t c = 0; c < NAME_BYTES; ++c) {
            const std::uint8_t ch =
                p.peek8(pc::FarAddress{block, static_cast<std::uint16_t>(NAME_OFFSET + c)});
            if (ch < 0x21 || ch > 0x7E)
                break;
            line[n++] = static_cast<char>(ch);
        }
        n = put_text(n, "\r\n");
        write_line(p, own_psp, n);
        if (kind == 'Z')
            break;
        block = static_cast<std::uint16_t>(block + paragraphs + 1);
    }
    return pc::Return::normal;
}

constexpr pc::RoutineEntry ROUTINES[] = {{ENTRY_OFFSET, mcbwalk_entry}};
constexpr pc::ProgramImage IMAGE = {"MCBWALK",  ROUTINES, 1,           CODE_BYTES,
                                    DATA_BYTES, 0,        ENTRY_OFFSET};

} // namespace

} // namespace mcbwalk

const pc::ProgramImage& dos16::program_image() {
    return mcbwalk::IMAGE;
}

DOS16_CODE_BLOCK(mcbwalk::CODE_BYTES, mcbwalk::DATA_BYTES)
