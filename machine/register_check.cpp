#include "machine/register_check.h"

#include "machine/hex.h"

namespace machine {

std::string changed_registers(const pc::Registers& before, const pc::Registers& after,
                              std::uint16_t which, std::uint16_t flag_bits) {
    struct Named {
        RegisterBit bit;
        const char* name;
        std::uint16_t pc::Registers::*field;
    };
    static constexpr Named REGISTERS[] = {
        {REG_AX, "AX", &pc::Registers::ax}, {REG_BX, "BX", &pc::Registers::bx},
        {REG_CX, "CX", &pc::Registers::cx}, {REG_DX, "DX", &pc::Registers::dx},
        {REG_SI, "SI", &pc::Registers::si}, {REG_DI, "DI", &pc::Registers::di},
        {REG_BP, "BP", &pc::Registers::bp}, {REG_SP, "SP", &pc::Registers::sp},
        {REG_CS, "CS", &pc::Registers::cs}, {REG_DS, "DS", &pc::Registers::ds},
        {REG_ES, "ES", &pc::Registers::es}, {REG_SS, "SS", &pc::Registers::ss},
    };
    if (same_registers(before, after, which, flag_bits))
        return {};
    std::string text;
    auto add = [&text](const std::string& part) {
        if (!text.empty())
            text += ", ";
        text += part;
    };
    for (const Named& r : REGISTERS)
        if ((which & r.bit) != 0 && before.*r.field != after.*r.field)
            add(std::string(r.name) + " " + hex4(before.*r.field) + " -> " + hex4(after.*r.field));
    const auto old_flags = static_cast<std::uint16_t>(before.flags & flag_bits);
    const auto new_flags = static_cast<std::uint16_t>(after.flags & flag_bits);
    if ((which & REG_FLAGS) != 0 && old_flags != new_flags) {
        std::string part = "FLAGS " + hex4(before.flags) + " -> " + hex4(after.flags);
        const std::uint16_t changed = old_flags ^ new_flags;
        if ((changed & pc::FLAG_INTERRUPT) != 0)
            part += (new_flags & pc::FLAG_INTERRUPT) != 0 ? " (IF set)" : " (IF cleared)";
        add(part);
    }
    return text;
}

} // namespace machine
