#include "rizor_com/resident_copy.h"

#include "resident/launch_block.h"
#include "rizor_com/dos.h"

namespace rizor {

namespace {

constexpr std::uint8_t MCB_MORE = 'M';
constexpr std::uint8_t MCB_LAST = 'Z';
constexpr std::uint16_t MCB_OWNER = 1;
constexpr std::uint16_t MCB_SIZE = 3;
// A damaged chain must not make the walk run forever.
constexpr std::uint16_t MAX_BLOCKS = 4096;

struct Block {
    std::uint16_t segment; // the block itself, after its MCB
    std::uint16_t owner;
    std::uint16_t paragraphs;
};

bool is_resident_copy(pc::Platform& p, std::uint16_t psp) {
    if (p.peek8(pc::FarAddress{psp, 0}) != 0xCD || p.peek8(pc::FarAddress{psp, 1}) != 0x20)
        return false;
    for (std::uint16_t i = 0; i < resident::RESIDENT_MARKER_BYTES; ++i)
        if (p.peek8(pc::FarAddress{
                psp, static_cast<std::uint16_t>(resident::RESIDENT_MARKER_OFFSET + i)}) !=
            static_cast<std::uint8_t>(resident::RESIDENT_MARKER[i]))
            return false;
    return true;
}

// Calls visit(block) for each block of the chain until it returns false.
template <class Visit> void walk_blocks(pc::Platform& p, Visit visit) {
    std::uint16_t mcb = first_mcb(p);
    for (std::uint16_t i = 0; i < MAX_BLOCKS; ++i) {
        const std::uint8_t signature = p.peek8(pc::FarAddress{mcb, 0});
        if (signature != MCB_MORE && signature != MCB_LAST)
            return;
        const Block block{static_cast<std::uint16_t>(mcb + 1),
                          p.peek16(pc::FarAddress{mcb, MCB_OWNER}),
                          p.peek16(pc::FarAddress{mcb, MCB_SIZE})};
        if (!visit(block) || signature == MCB_LAST)
            return;
        mcb = static_cast<std::uint16_t>(mcb + 1 + block.paragraphs);
    }
}

} // namespace

ResidentCopy last_resident_copy(pc::Platform& p) {
    ResidentCopy found{0, 0};
    walk_blocks(p, [&](const Block& block) {
        if (block.owner == block.segment && is_resident_copy(p, block.segment))
            found = ResidentCopy{block.segment, block.paragraphs};
        return true;
    });
    return found;
}

bool free_blocks_of(pc::Platform& p, std::uint16_t owner) {
    // One block at a time, the walk started afresh: freeing merges free neighbours.
    for (;;) {
        std::uint16_t next = 0;
        walk_blocks(p, [&](const Block& block) {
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
    walk_blocks(p, [&](const Block& block) {
        if (block.owner == owner)
            ++count;
        return true;
    });
    return count;
}

} // namespace rizor
