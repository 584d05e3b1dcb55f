// TAILDUMP.COM, started by RIZOR in place of a watcher: prints the 128 bytes at its PSP 0x80..0xFF
// in hex, so that a DOSBox test can see a launch block arrive whole (a binary block, its count
// byte and 0x0D bytes among it, is no command tail that DOS copies as it stands), and whether
// DOS counts it as the current process, as a program it started would be.
#include "dos16/program.h"

#include <cstdint>

namespace taildump {

namespace {

constexpr std::uint16_t ENTRY_OFFSET = 0x08;
constexpr std::uint16_t CODE_BYTES = 0x10;
constexpr std::uint16_t DATA_BYTES = 16;
constexpr std::uint16_t BLOCK_START = 0x80;
constexpr std::uint16_t BLOCK_BYTES = 128;

char line[BLOCK_BYTES * 2 + 40];

std::uint16_t put_text(std::uint16_t n, const char* text) {
    while (*text != '\0')
        line[n++] = *text++;
    return n;
}

std::uint16_t put_hex(std::uint16_t n, std::uint8_t byte) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    line[n++] = DIGITS[byte >> 4];
    line[n++] = DIGITS[byte & 0xF];
    return n;
}

void write_line(pc::Platform& p, std::uint16_t own_psp, std::uint16_t length) {
    pc::Registers& r = p.registers();
    r.bx = 1; // standard output: RIZOR's, redirected by the test
    r.cx = length;
    r.ds = own_psp;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(line));
    r.ax = 0x4000; // 40h: write to a handle
    p.interrupt(0x21);
}

pc::Return taildump_entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const std::uint16_t own_psp = r.ds;
    std::uint16_t n = put_text(0, "PSP 80..FF: ");
    for (std::uint16_t i = 0; i < BLOCK_BYTES; ++i)
        n = put_hex(n,
                    p.peek8(pc::FarAddress{own_psp, static_cast<std::uint16_t>(BLOCK_START + i)}));
    n = put_text(n, "\r\n");
    write_line(p, own_psp, n);

    r.ax = 0x6200; // 62h: the current PSP
    p.interrupt(0x21);
    n = put_text(0, r.bx == own_psp ? "current process: this one\r\n"
                                    : "current process: another one\r\n");
    write_line(p, own_psp, n);
    return pc::Return::normal;
}

constexpr pc::RoutineEntry ROUTINES[] = {{ENTRY_OFFSET, taildump_entry}};
constexpr pc::ProgramImage IMAGE = {"TAILDUMP", ROUTINES, 1,           CODE_BYTES,
                                    DATA_BYTES, 0,        ENTRY_OFFSET};

} // namespace

} // namespace taildump

const pc::ProgramImage& dos16::program_image() {
    return taildump::IMAGE;
}

DOS16_CODE_BLOCK(taildump::CODE_BYTES, taildump::DATA_BYTES)
