#include "rizor_com/resident_copy.h"

#include "resident/resident_copy.h"
#include "rizor_com/dos.h"

namespace rizor {

ResidentCopy last_resident_copy(pc::Platform& p) {
    ResidentCopy found{0, 0};
    resident::for_each_resident_copy(resident::PlatformMemory{p}, first_mcb(p),
                                     [&](const resident::MemoryBlock& block) {
                                         found = ResidentCopy{block.segment, block.paragraphs};
                                     });
    return found;
}

bool free_blocks_of(pc::Platform& p, std::uint16_t owner) {
    // One block at a time, the walk started afresh: freeing merges free neighbours.
    for (;;) {
        std::uint16_t next = 0;
        resident::walk_memory_blocks(resident::PlatformMemory{p}, first_mcb(p),
                                     [&](const resident::MemoryBlock& block) {
                                         if (block.owner != owner)
                                             return true;
                                         next = block.segment;
                                         return false;
                                     });
        if (next == 0)
            return true;
        if (free_block(p, next) != 0)
            return false;
    }
}

std::uint16_t blocks_owned_by(pc::Platform& p, std::uint16_t owner) {
    std::uint16_t count = 0;
    resident::walk_memory_blocks(resident::PlatformMemory{p}, first_mcb(p),
                                 [&](const resident::MemoryBlock& block) {
                                     if (block.owner == owner)
                                         ++count;
                                     return true;
                                 });
    return count;
}

} // namespace rizor
