// The foreground program as a witness of the resident programs: whatever a resident routine
// does while it borrows the CPU, it must leave the program it interrupted as it found it. At
// every hardware interrupt that returns to the foreground's own code, and after each INT 21h
// or INT 13h call the foreground makes, this compares what the foreground can see with what
// it saw before: its registers and flags (less what the service returns), its stack at and
// above SP, its current PSP, its DTA, and vectors 23h and 24h. A difference is a fault report
// naming what changed and where it came from.
#pragma once

#include "dos/dos.h"
#include "machine/machine.h"
#include "machine/register_check.h"

#include <cstdint>
#include <string>
#include <vector>

namespace foreground {

class Witness final : public machine::InterruptWitness {
public:
    // Watches the stack from SP up to `stack_top` of the segment the foreground runs on.
    Witness(machine::Machine& machine, dos::Dos& dos, std::uint16_t stack_segment,
            std::uint16_t stack_top);
    ~Witness();
    Witness(const Witness&) = delete;
    Witness& operator=(const Witness&) = delete;

    void before_interrupt(int irq) override;
    void after_interrupt(int irq) override;

    // What the foreground sees, and a comparison with it after `what`: the registers in
    // `kept` must be as they were (the machine itself checks them at hardware interrupts).
    struct Sight {
        pc::Registers registers;
        std::uint16_t psp = 0;
        pc::FarAddress dta;
        pc::FarAddress break_vector;
        pc::FarAddress critical_vector;
        std::uint16_t sp = 0;
        std::vector<std::uint8_t> stack; // SS:SP up to the top, when SS is the foreground's
    };
    Sight look() const;
    void compare(const Sight& before, const std::string& what, std::uint16_t kept,
                 std::uint16_t flag_bits = ALL_FLAG_BITS);
    static constexpr std::uint16_t ALL_FLAG_BITS = machine::ALL_FLAG_BITS;

private:
    machine::Machine& machine_;
    dos::Dos& dos_;
    std::uint16_t stack_segment_;
    std::uint16_t stack_top_;
    Sight at_interrupt_;
};

} // namespace foreground
