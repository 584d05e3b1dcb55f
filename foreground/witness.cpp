#include "foreground/witness.h"

#include "machine/hex.h"
#include "machine/register_check.h"
#include "machine/vectors.h"

namespace foreground {

Witness::Witness(machine::Machine& machine, dos::Dos& dos, std::uint16_t stack_segment,
                 std::uint16_t stack_top)
    : machine_(machine), dos_(dos), stack_segment_(stack_segment), stack_top_(stack_top) {
    machine_.set_interrupt_witness(this);
}

Witness::~Witness() {
    machine_.set_interrupt_witness(nullptr);
}

Witness::Sight Witness::look() const {
    Sight sight;
    sight.registers = const_cast<machine::Machine&>(machine_).registers();
    sight.psp = dos_.current_psp();
    sight.dta = dos_.dta();
    sight.break_vector = machine_.vector(machine::vectors::BREAK);
    sight.critical_vector = machine_.vector(machine::vectors::CRITICAL);
    sight.sp = sight.registers.sp;
    if (sight.registers.ss == stack_segment_ && sight.sp < stack_top_) {
        sight.stack.resize(stack_top_ - sight.sp);
        machine_.memory().read_block(pc::FarAddress{stack_segment_, sight.sp}.linear(),
                                     sight.stack.data(),
                                     static_cast<std::uint32_t>(sight.stack.size()));
    }
    return sight;
}

void Witness::compare(const Sight& before, const std::string& what, std::uint16_t kept,
                      std::uint16_t flag_bits) {
    const Sight now = look();
    std::string changed =
        machine::changed_registers(before.registers, now.registers, kept, flag_bits);
    auto add = [&changed](const std::string& part) {
        if (!changed.empty())
            changed += ", ";
        changed += part;
    };
    if (now.psp != before.psp)
        add("the current PSP " + machine::hex4(before.psp) + " -> " + machine::hex4(now.psp));
    if (!(now.dta == before.dta))
        add("the DTA " + machine::far_text(before.dta) + " -> " + machine::far_text(now.dta));
    if (!(now.break_vector == before.break_vector))
        add("vector 23h " + machine::far_text(before.break_vector) + " -> " +
            machine::far_text(now.break_vector));
    if (!(now.critical_vector == before.critical_vector))
        add("vector 24h " + machine::far_text(before.critical_vector) + " -> " +
            machine::far_text(now.critical_vector));
    if (now.sp == before.sp && now.stack != before.stack) {
        for (std::size_t i = 0; i < before.stack.size(); ++i)
            if (before.stack[i] != now.stack[i]) {
                add("its stack at " +
                    machine::far_text({stack_segment_, static_cast<std::uint16_t>(before.sp + i)}));
                break;
            }
    }
    if (!changed.empty())
        machine_.faults().report(what + " returned to the foreground with " + changed);
}

void Witness::before_interrupt(int) {
    at_interrupt_ = look();
}

void Witness::after_interrupt(int irq) {
    const std::uint8_t number = static_cast<std::uint8_t>(machine_.pic().vector_base() + irq);
    // The machine compares the registers of every hardware interrupt itself.
    compare(at_interrupt_, "IRQ" + std::to_string(irq) + " (INT " + machine::hex2(number) + "h)",
            0);
}

} // namespace foreground
