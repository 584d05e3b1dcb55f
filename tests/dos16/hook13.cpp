// HOOK13.COM: another resident program that hooks INT 13h (and chains to the handler it found),
// for the test in which a watcher cannot give its disk vector back.
#include "dos16/program.h"

#include <cstdint>

namespace hook13 {

namespace {

constexpr std::uint16_t ENTRY_OFFSET = 0x08;
constexpr std::uint16_t DISK_HANDLER_OFFSET = 0x10;
constexpr std::uint16_t CODE_BYTES = 0x20;
constexpr std::uint16_t DATA_BYTES = 16;
constexpr std::uint8_t DISK_VECTOR = 0x13;

pc::FarAddress previous_handler;

pc::Return on_disk(pc::Platform& p) {
    p.call_as_interrupt(previous_handler);
    return pc::Return::keep_flags;
}

pc::Return hook13_entry(pc::Platform& p) {
    pc::Registers& r = p.registers();
    const std::uint16_t psp = r.ds;
    const std::uint16_t data_segment = r.ss;
    r.ax = 0x3500 | DISK_VECTOR; // 35h: get vector
    p.interrupt(0x21);
    previous_handler = pc::FarAddress{r.es, r.bx};
    r.ds = r.cs;
    r.dx = DISK_HANDLER_OFFSET;
    r.ax = 0x2500 | DISK_VECTOR; // 25h: set vector
    p.interrupt(0x21);
    r.dx = static_cast<std::uint16_t>(data_segment - psp + DATA_BYTES / 16);
    r.ax = 0x3100; // 31h: stay resident
    p.interrupt(0x21);
    return pc::Return::normal;
}

constexpr pc::RoutineEntry ROUTINES[] = {{ENTRY_OFFSET, hook13_entry},
                                         {DISK_HANDLER_OFFSET, on_disk}};
constexpr pc::ProgramImage IMAGE = {"HOOK13", ROUTINES, 2, CODE_BYTES, DATA_BYTES, 0, ENTRY_OFFSET};

} // namespace

} // namespace hook13

const pc::ProgramImage& dos16::program_image() {
    return hook13::IMAGE;
}

DOS16_CODE_BLOCK(hook13::CODE_BYTES, hook13::DATA_BYTES)
