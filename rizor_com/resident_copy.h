// RIZOR's look at DOS's memory chain, through the one walk (resident/resident_copy.h): the
// resident copy it started last, and the blocks a copy owns, which it frees on unload.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace rizor {

struct ResidentCopy {
    std::uint16_t psp;        // 0: none found
    std::uint16_t paragraphs; // of the block that holds the PSP
};

// The last copy in the chain: the one started last.
ResidentCopy last_resident_copy(pc::Platform& p);

// Frees every block `owner` owns (its PSP's block and its environment); false when DOS
// refused one.
bool free_blocks_of(pc::Platform& p, std::uint16_t owner);
// The number of blocks `owner` still owns.
std::uint16_t blocks_owned_by(pc::Platform& p, std::uint16_t owner);

} // namespace rizor
