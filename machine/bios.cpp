#include "machine/bios.h"

#include "machine/bios_data_area.h"
#include "machine/vectors.h"

namespace machine {

namespace {
constexpr std::uint32_t TIMER_HANDLER_CYCLES = 20;
}

std::uint32_t Bios::ticks_for(TimeOfDay time) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(time.seconds_since_midnight()) *
                                      PIT_INPUT_HZ / Machine::TICK_CYCLES);
}

Bios::Bios(Machine& machine, TimeOfDay start) : machine_(machine) {
    Memory& memory = machine.memory();
    machine.bind_host(
        bios::DUMMY_IRET, [] { return pc::Return::normal; }, "BIOS");
    machine.bind_host(
        bios::TIMER_HANDLER, [this] { return timer_interrupt(); }, "BIOS");
    machine.bind_host(
        bios::KEYBOARD_SERVICE, [this] { return keyboard_service(); }, "BIOS");
    for (int number = 0; number < 256; ++number) {
        // The user vectors 60h..67h are left empty for programs to claim, as POST leaves them.
        if (number >= 0x60 && number <= 0x67)
            machine.set_vector(static_cast<std::uint8_t>(number), pc::FarAddress{0, 0});
        else
            machine.set_vector(static_cast<std::uint8_t>(number), bios::DUMMY_IRET);
    }
    machine.set_vector(vectors::TIMER, bios::TIMER_HANDLER);
    machine.set_vector(vectors::KEYBOARD, bios::KEYBOARD_SERVICE);
    memory.write16(bda::at(bda::MEMORY_KIB), 640);
    memory.write32(bda::at(bda::TICK_COUNT), ticks_for(start));
    memory.write8(bda::at(bda::MIDNIGHT_FLAG), 0);
    // POST leaves the CPU on its own small stack below the data area, interrupts enabled.
    machine.registers().ss = 0x0030;
    machine.registers().sp = 0x0100;
    machine.registers().flags = pc::FLAG_INTERRUPT | 0x0002;
}

pc::Return Bios::timer_interrupt() {
    Memory& memory = machine_.memory();
    machine_.spend(TIMER_HANDLER_CYCLES);
    std::uint32_t ticks = memory.read32(bda::at(bda::TICK_COUNT)) + 1;
    if (ticks >= bda::TICKS_PER_DAY) {
        ticks = 0;
        memory.write8(bda::at(bda::MIDNIGHT_FLAG), 1);
    }
    memory.write32(bda::at(bda::TICK_COUNT), ticks);
    machine_.interrupt(
        vectors::USER_TIMER); // the user timer hook comes before the end of interrupt
    machine_.port_write(Pic::COMMAND_PORT, 0x20);
    return pc::Return::normal;
}

void Bios::type_key(std::uint8_t ascii, std::uint8_t scan) {
    keys_.push_back(static_cast<std::uint16_t>((scan << 8) | ascii));
    machine_.memory().note_external_write();
}

pc::Return Bios::keyboard_service() {
    pc::Registers& r = machine_.registers();
    switch (r.ah()) {
    case 0x00: // read a key, waiting for one
        machine_.enable_interrupts();
        while (keys_.empty())
            machine_.wait_for_next_event();
        r.ax = keys_.front();
        keys_.pop_front();
        return pc::Return::normal;
    case 0x01: { // key status: ZF clear and the key in AX when one waits
        // The caller's flags come back with ZF set as the answer (RETF 2).
        std::uint16_t caller_flags =
            machine_.memory().read16(pc::FarAddress{r.ss, static_cast<std::uint16_t>(r.sp + 4)});
        if (keys_.empty()) {
            r.flags = static_cast<std::uint16_t>(caller_flags | pc::FLAG_ZERO);
        } else {
            r.ax = keys_.front();
            r.flags = static_cast<std::uint16_t>(caller_flags & ~pc::FLAG_ZERO);
        }
        return pc::Return::keep_flags;
    }
    default:
        return pc::Return::normal;
    }
}

} // namespace machine
