// The memory functions 48h..4Ah, and the same services for host callers (the launcher, tests).
#include "dos/dos.h"

namespace dos {

void Dos::allocate_memory(DosCall& call) {
    call.note("paragraphs", call.in.bx);
    const ArenaResult result = arena_.allocate(call.in.bx, programs_.current_psp());
    if (result.error != error::NONE) {
        fail(call, result.error);
        if (result.error == error::INSUFFICIENT_MEMORY)
            call.out.bx = result.largest;
        return;
    }
    call.out.ax = result.segment;
}

void Dos::free_memory(DosCall& call) {
    call.note("segment", call.in.es);
    const std::uint16_t result = free_block(call.in.es);
    if (result != error::NONE)
        fail(call, result);
}

void Dos::resize_memory(DosCall& call) {
    call.note("segment", call.in.es);
    call.note("paragraphs", call.in.bx);
    const ArenaResult result = resize_block(call.in.es, call.in.bx);
    if (result.error != error::NONE) {
        fail(call, result.error);
        if (result.error == error::INSUFFICIENT_MEMORY)
            call.out.bx = result.largest;
    }
}

ArenaResult Dos::allocate(std::uint16_t paragraphs, std::uint16_t owner_psp) {
    return arena_.allocate(paragraphs, owner_psp);
}

std::uint16_t Dos::free_block(std::uint16_t segment) {
    std::uint32_t first = 0, end = 0;
    std::uint16_t owner = Mcb::FREE;
    for (const ArenaBlock& block : arena_.walk())
        if (block.segment == segment) {
            first = block.first_linear();
            end = block.end_linear();
            owner = block.owner;
        }
    if (owner != Mcb::FREE)
        check_release(first, end, program_name(owner));
    const std::uint16_t result = arena_.free(segment);
    // No routine stays bound in memory that nobody owns.
    if (result == error::NONE)
        machine_.unbind_range(first, end);
    return result;
}

ArenaResult Dos::resize_block(std::uint16_t segment, std::uint16_t paragraphs) {
    std::uint32_t old_end = 0;
    std::uint16_t owner = Mcb::FREE;
    for (const ArenaBlock& block : arena_.walk())
        if (block.segment == segment) {
            old_end = block.end_linear();
            owner = block.owner;
        }
    const std::uint32_t kept_end = (static_cast<std::uint32_t>(segment) + paragraphs) << 4;
    if (owner != Mcb::FREE && kept_end < old_end)
        check_release(kept_end, old_end, program_name(owner));
    const ArenaResult result = arena_.resize(segment, paragraphs);
    if (result.error == error::NONE) {
        const std::uint32_t new_end = (static_cast<std::uint32_t>(segment) + paragraphs) << 4;
        if (new_end < old_end)
            machine_.unbind_range(new_end, old_end);
    }
    return result;
}

} // namespace dos
