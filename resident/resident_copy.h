// Finding a resident watcher the way the other programs of the mail system do: walk DOS's chain
// of memory control blocks and take a block that its own PSP owns, with 0xCD 0x20 at its start
// and the resident marker in its launch block, for a resident copy.
//
// The walk is a template over whatever reads the PC's memory: anything with
// read8(pc::FarAddress) and read16(pc::FarAddress). RIZOR.COM reads through the platform
// (PlatformMemory); the launcher stand-in reads the virtual PC's memory directly, since a look
// from outside the PC spends none of its time.
#pragma once

#include "pc/platform.h"
#include "resident/launch_block.h"

#include <cstdint>

namespace resident {

// A block of DOS's memory arena, as its MCB describes it.
struct MemoryBlock {
    std::uint16_t segment; // the block itself, the paragraph after its MCB
    std::uint16_t owner;   // the PSP that owns it, 0 when free
    std::uint16_t paragraphs;
};

// The chain's layout, which DOS keeps: a signature byte, the owner word, the size word.
constexpr std::uint8_t MCB_MORE = 'M';
constexpr std::uint8_t MCB_LAST = 'Z';
constexpr std::uint16_t MCB_OWNER_OFFSET = 1;
constexpr std::uint16_t MCB_SIZE_OFFSET = 3;
// A damaged chain must not make the walk run forever.
constexpr std::uint16_t MAX_MEMORY_BLOCKS = 4096;

// The platform as a reader of memory.
struct PlatformMemory {
    pc::Platform& p;
    std::uint8_t read8(pc::FarAddress at) const { return p.peek8(at); }
    std::uint16_t read16(pc::FarAddress at) const { return p.peek16(at); }
};

// Calls visit(block) for each block of the chain from `first_mcb` until visit returns false.
// The walk ends at the last block, at a paragraph that is no MCB, after MAX_MEMORY_BLOCKS, and
// where a block's size would carry the next MCB past the last segment.
template <class Memory, class Visit>
void walk_memory_blocks(const Memory& memory, std::uint16_t first_mcb, Visit visit) {
    std::uint16_t mcb = first_mcb;
    for (std::uint16_t i = 0; i < MAX_MEMORY_BLOCKS; ++i) {
        const std::uint8_t signature = memory.read8(pc::FarAddress{mcb, 0});
        if (signature != MCB_MORE && signature != MCB_LAST)
            return;
        const MemoryBlock block{static_cast<std::uint16_t>(mcb + 1),
                                memory.read16(pc::FarAddress{mcb, MCB_OWNER_OFFSET}),
                                memory.read16(pc::FarAddress{mcb, MCB_SIZE_OFFSET})};
        if (!visit(block) || signature == MCB_LAST)
            return;
        const auto next = static_cast<std::uint16_t>(block.segment + block.paragraphs);
        if (next < block.segment) // past the last segment: no chain DOS keeps
            return;
        mcb = next;
    }
}

// A PSP with DOS's 0xCD 0x20 at its start and the resident marker in its launch block.
template <class Memory> bool is_resident_copy(const Memory& memory, std::uint16_t psp) {
    if (memory.read8(pc::FarAddress{psp, 0}) != 0xCD ||
        memory.read8(pc::FarAddress{psp, 1}) != 0x20)
        return false;
    for (std::uint16_t i = 0; i < RESIDENT_MARKER_BYTES; ++i)
        if (memory.read8(
                pc::FarAddress{psp, static_cast<std::uint16_t>(RESIDENT_MARKER_OFFSET + i)}) !=
            static_cast<std::uint8_t>(RESIDENT_MARKER[i]))
            return false;
    return true;
}

// Calls found(block) for each resident copy, in the chain's order (the one started last comes
// last): a block whose owner is the PSP standing at its start.
template <class Memory, class Found>
void for_each_resident_copy(const Memory& memory, std::uint16_t first_mcb, Found found) {
    walk_memory_blocks(memory, first_mcb, [&](const MemoryBlock& block) {
        if (block.owner == block.segment && is_resident_copy(memory, block.segment))
            found(block);
        return true;
    });
}

// The far address of a resident copy's unload routine, from its launch block.
template <class Memory> pc::FarAddress unload_hook_of(const Memory& memory, std::uint16_t psp) {
    return pc::FarAddress{memory.read16(pc::FarAddress{psp, UNLOAD_HOOK_SEGMENT_OFFSET}),
                          memory.read16(pc::FarAddress{psp, UNLOAD_HOOK_OFFSET})};
}

} // namespace resident
