// The detector for a program writing outside its own memory. Code whose segment lies in a
// program's block may store into blocks owned by the same PSP (its own code, data and stack,
// its PSP with the launch block, memory it allocated), the vector table (hooking by hand is
// allowed) and text memory. Code of the BIOS, of DOS, or anywhere outside the arena's program
// blocks is not checked: the stand-ins write through the machine's memory on their callers'
// behalf.
#include "dos/dos.h"

#include "dos/layout.h"

namespace dos {

bool Dos::write_allowed(std::uint16_t cs, std::uint32_t linear) const {
    const ArenaBlock* code = arena_.block_containing(static_cast<std::uint32_t>(cs) << 4);
    if (code == nullptr || code->owner == Mcb::FREE || code->owner == Mcb::OWNER_DOS)
        return true;
    if (linear < layout::VECTOR_TABLE_END)
        return true;
    if (linear >= layout::TEXT_MEMORY_FIRST && linear <= layout::TEXT_MEMORY_LAST)
        return true;
    const ArenaBlock* target = arena_.block_containing(linear);
    return target != nullptr && target->owner == code->owner;
}

} // namespace dos
