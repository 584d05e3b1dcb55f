// The memory arena: conventional memory as a chain of MCBs in the address space, with DOS's
// allocation rules (first fit, free blocks merged as the chain is walked) and its error
// numbers. The chain lives only in memory, so a program that damages an MCB finds DOS
// reporting the arena trashed, as it would on a PC.
#pragma once

#include "dos/mcb.h"
#include "machine/memory.h"

#include <cstdint>
#include <vector>

namespace dos {

struct ArenaBlock {
    std::uint16_t mcb = 0;
    std::uint16_t segment = 0; // the block itself, mcb + 1
    std::uint16_t paragraphs = 0;
    std::uint16_t owner = Mcb::FREE;
    std::uint32_t first_linear() const { return static_cast<std::uint32_t>(segment) << 4; }
    std::uint32_t end_linear() const {
        return (static_cast<std::uint32_t>(segment) + paragraphs) << 4;
    }
};

// What an arena call gives: 0 or a DOS error; the block's segment; for error 8 the largest
// number of paragraphs that could have been had.
struct ArenaResult {
    std::uint16_t error = 0;
    std::uint16_t segment = 0;
    std::uint16_t largest = 0;
};

class Arena {
public:
    Arena(machine::Memory& memory, std::uint16_t first_mcb, std::uint16_t end_segment);

    // One free block from the first MCB to the end of memory.
    void format();

    ArenaResult allocate(std::uint16_t paragraphs, std::uint16_t owner);
    // The whole largest free block (how DOS gives a starting program its memory).
    ArenaResult allocate_largest(std::uint16_t owner);
    std::uint16_t free(std::uint16_t segment);
    ArenaResult resize(std::uint16_t segment, std::uint16_t paragraphs);
    // Error 7 if the chain is damaged, else the largest free block in `largest`.
    ArenaResult largest_free();
    std::uint16_t set_owner(std::uint16_t segment, std::uint16_t owner);

    // The chain as it stands, up to the first damaged MCB.
    std::vector<ArenaBlock> walk() const;
    std::vector<ArenaBlock> owned_by(std::uint16_t owner) const;

    // The block that holds `linear`, from the picture taken at the last change the arena
    // made (the write detector asks this at every store, so it must not walk memory).
    const ArenaBlock* block_containing(std::uint32_t linear) const;

    // Bumped whenever the picture is taken anew, so that a check may keep an answer until then.
    const std::uint64_t& generation() const { return generation_; }

    std::uint16_t first_mcb() const { return first_mcb_; }
    std::uint16_t end_segment() const { return end_segment_; }

private:
    // Walks the chain merging runs of free blocks; false if the chain is damaged.
    bool merge_free_blocks();
    // The MCB whose block starts at `segment`: 0 on success, else error 7 or 9.
    std::uint16_t find_block(std::uint16_t segment, std::uint16_t& mcb);
    // Cuts the block at `mcb` to `paragraphs`, the rest becoming a free block after it.
    void split(std::uint16_t mcb, std::uint16_t paragraphs);
    void take_picture();
    Mcb mcb_at(std::uint16_t segment) const { return Mcb{memory_, segment}; }

    machine::Memory& memory_;
    std::uint16_t first_mcb_;
    std::uint16_t end_segment_;
    std::vector<ArenaBlock> picture_;
    std::uint64_t generation_ = 0;
};

} // namespace dos
