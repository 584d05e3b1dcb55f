// SAMPLER.COM, the DOSBox tests' eye on the screen: SAMPLER FILE TICKS records the top text row
// (characters and attributes) into FILE once at start and then whenever it changes, for TICKS
// timer ticks. A banner runs inside the timer interrupt, so no foreground loop sees it: the
// recording is done on INT 1Ch, which the BIOS calls on every tick, the banner's included, and
// the foreground writes the records out between banners. One line per record: the BIOS tick
// count, the 160 bytes of the row in hex, and the characters between bars. Meanwhile it waits
// as a 386 program may, with its own values in FS and GS, and ends the file with "FS LOST"
// when an interrupt handler did not give them back.
#include "dos16/program.h"

#include <cstdint>

namespace sampler {

namespace {

using dos16::offset_of;
using dos16::own_segment;

constexpr std::uint16_t ENTRY_OFFSET = 0x08;
constexpr std::uint16_t TICK_HANDLER_OFFSET = 0x10;
constexpr std::uint16_t CODE_BYTES = 0x20;
constexpr std::uint16_t DATA_BYTES = 16;
constexpr std::uint8_t USER_TICK_VECTOR = 0x1C;
constexpr pc::FarAddress BIOS_TICK_COUNT{0x0040, 0x006C};
constexpr std::uint16_t TEXT_SEGMENT = 0xB800;
constexpr std::uint16_t ROW_BYTES = 160;
constexpr std::uint16_t MAX_RECORDS = 240;

struct Record {
    std::uint32_t tick;
    std::uint8_t cells[ROW_BYTES];
};

Record records[MAX_RECORDS];
// Written by the tick handler only; read by the foreground.
volatile std::uint16_t recorded = 0;
volatile std::uint16_t overflowed = 0;
std::uint8_t last[ROW_BYTES];
pc::FarAddress previous_handler;
char line[8 + 1 + 2 * ROW_BYTES + 3 + 80 + 3];

// Called with interrupts disabled.
void sample(pc::Platform& p) {
    bool changed = recorded == 0;
    std::uint8_t now[ROW_BYTES];
    for (std::uint16_t i = 0; i < ROW_BYTES; ++i) {
        now[i] = p.peek8(pc::FarAddress{TEXT_SEGMENT, i});
        changed = changed || now[i] != last[i];
    }
    if (!changed)
        return;
    if (recorded == MAX_RECORDS) {
        overflowed = 1;
        return;
    }
    Record& r = records[recorded];
    r.tick = p.peek32(BIOS_TICK_COUNT);
    for (std::uint16_t i = 0; i < ROW_BYTES; ++i)
        last[i] = r.cells[i] = now[i];
    recorded = static_cast<std::uint16_t>(recorded + 1);
}

pc::Return on_tick(pc::Platform& p) {
    p.call_as_interrupt(previous_handler);
    p.disable_interrupts();
    sample(p);
    return pc::Return::normal;
}

pc::Registers& dos(pc::Platform& p, std::uint16_t ax) {
    pc::Registers& r = p.registers();
    r.ax = ax;
    p.interrupt(0x21);
    return r;
}

void set_vector(pc::Platform& p, pc::FarAddress handler) {
    pc::Registers& r = p.registers();
    const std::uint16_t ds = r.ds;
    r.ds = handler.segment;
    r.dx = handler.offset;
    dos(p, 0x2500 | USER_TICK_VECTOR); // 25h: set vector
    r.ds = ds;
}

char hex(std::uint8_t nibble) {
    return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

void write_out(pc::Platform& p, std::uint16_t handle, const char* text, std::uint16_t length) {
    pc::Registers& r = p.registers();
    r.bx = handle;
    r.cx = length;
    r.ds = own_segment();
    r.dx = offset_of(text);
    dos(p, 0x4000); // 40h: write to a handle
}

void write_record(pc::Platform& p, std::uint16_t handle, const Record& record) {
    std::uint16_t n = 0;
    for (int shift = 28; shift >= 0; shift -= 4)
        line[n++] = hex(static_cast<std::uint8_t>((record.tick >> shift) & 0xF));
    line[n++] = ' ';
    for (std::uint16_t i = 0; i < ROW_BYTES; ++i) {
        line[n++] = hex(static_cast<std::uint8_t>(record.cells[i] >> 4));
        line[n++] = hex(static_cast<std::uint8_t>(record.cells[i] & 0xF));
    }
    line[n++] = ' ';
    line[n++] = '|';
    for (std::uint16_t i = 0; i < ROW_BYTES; i += 2) {
        const std::uint8_t c = record.cells[i];
        line[n++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    line[n++] = '|';
    line[n++] = '\r';
    line[n++] = '\n';
    write_out(p, handle, line, n);
}

// Waits `ticks` timer ticks the way a 386 program may, with a value of its own in FS and the
// BIOS data area in GS throughout; false when an interrupt handler came back with FS changed.
bool fs_kept_while_waiting(std::uint32_t ticks) {
    std::uint32_t kept;
    asm volatile("movw $0x40, %%ax\n\t"
                 "movw %%ax, %%gs\n\t"
                 "movw $0x5A5A, %%ax\n\t"
                 "movw %%ax, %%fs\n\t"
                 "movl %%gs:0x6C, %%ecx\n"
                 "1:\n\t"
                 "movw %%fs, %%ax\n\t"
                 "cmpw $0x5A5A, %%ax\n\t"
                 "jne 2f\n\t"
                 "movl %%gs:0x6C, %%eax\n\t"
                 "subl %%ecx, %%eax\n\t"
                 "cmpl %1, %%eax\n\t"
                 "jb 1b\n\t"
                 "movl $1, %0\n\t"
                 "jmp 3f\n"
                 "2:\n\t"
                 "movl $0, %0\n"
                 "3:"
                 : "=r"(kept)
                 : "r"(ticks)
                 : "eax", "ecx", "memory");
    return kept != 0;
}

// The first two words of the command tail: the file and the number of ticks.
bool read_arguments(pc::Platform& p, std::uint16_t psp, char* path, std::uint32_t& ticks) {
    char tail[128];
    for (std::uint16_t i = 0; i < sizeof tail; ++i)
        tail[i] =
            static_cast<char>(p.peek8(pc::FarAddress{psp, static_cast<std::uint16_t>(0x80 + i)}));
    const std::uint8_t length =
        static_cast<std::uint8_t>(tail[0]) < 127 ? static_cast<std::uint8_t>(tail[0]) : 127;
    std::uint16_t i = 1;
    while (i <= length && tail[i] == ' ')
        ++i;
    std::uint16_t n = 0;
    while (i <= length && tail[i] != ' ' && tail[i] != '\r' && n < 63)
        path[n++] = tail[i++];
    path[n] = '\0';
    while (i <= length && tail[i] == ' ')
        ++i;
    ticks = 0;
    bool digits = false;
    while (i <= length && tail[i] >= '0' && tail[i] <= '9') {
        ticks = ticks * 10 + static_cast<std::uint32_t>(tail[i++] - '0');
        digits = true;
    }
    return n > 0 && digits;
}

char path[64];

pc::Return sampler_entry(pc::Platform& p) {
    std::uint32_t ticks = 0;
    if (!read_arguments(p, p.registers().ds, path, ticks)) {
        write_out(p, 1, "usage: SAMPLER FILE TICKS\r\n", 27);
        dos(p, 0x4C02);
    }
    pc::Registers& r = p.registers();
    r.cx = 0;
    r.ds = own_segment();
    r.dx = offset_of(path);
    dos(p, 0x3C00); // 3Ch: create a file
    if (r.carry())
        dos(p, 0x4C01);
    const std::uint16_t handle = r.ax;

    dos(p, 0x3500 | USER_TICK_VECTOR); // 35h: get vector
    previous_handler = pc::FarAddress{r.es, r.bx};
    p.disable_interrupts();
    sample(p);
    set_vector(p, pc::FarAddress{r.cs, TICK_HANDLER_OFFSET});
    p.enable_interrupts();

    const std::uint32_t start = p.peek32(BIOS_TICK_COUNT);
    std::uint16_t written = 0;
    bool fs_lost = false;
    for (;;) {
        fs_lost = !fs_kept_while_waiting(1) || fs_lost;
        const bool done = p.peek32(BIOS_TICK_COUNT) - start >= ticks;
        if (done) {
            p.disable_interrupts();
            set_vector(p, previous_handler);
            p.enable_interrupts();
        }
        while (written < recorded)
            write_record(p, handle, records[written++]);
        if (done)
            break;
    }
    if (fs_lost)
        write_out(p, handle, "FS LOST\r\n", 9);
    if (overflowed != 0)
        write_out(p, handle, "OVERFLOW\r\n", 10);
    r.bx = handle;
    dos(p, 0x3E00); // 3Eh: close
    dos(p, 0x4C00);
    return pc::Return::normal;
}

constexpr pc::RoutineEntry ROUTINES[] = {{ENTRY_OFFSET, sampler_entry},
                                         {TICK_HANDLER_OFFSET, on_tick}};
constexpr pc::ProgramImage IMAGE = {"SAMPLER",  ROUTINES, 2,           CODE_BYTES,
                                    DATA_BYTES, 0,        ENTRY_OFFSET};

} // namespace

} // namespace sampler

const pc::ProgramImage& dos16::program_image() {
    return sampler::IMAGE;
}

DOS16_CODE_BLOCK(sampler::CODE_BYTES, sampler::DATA_BYTES)
