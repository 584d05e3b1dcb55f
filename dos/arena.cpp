#include "dos/arena.h"

#include "dos/errors.h"

namespace dos {

Arena::Arena(machine::Memory& memory, std::uint16_t first_mcb, std::uint16_t end_segment)
    : memory_(memory), first_mcb_(first_mcb), end_segment_(end_segment) {}

void Arena::format() {
    mcb_at(first_mcb_)
        .write(Mcb::LAST, Mcb::FREE, static_cast<std::uint16_t>(end_segment_ - first_mcb_ - 1));
    take_picture();
}

std::vector<ArenaBlock> Arena::walk() const {
    std::vector<ArenaBlock> blocks;
    std::uint32_t segment = first_mcb_;
    while (segment < end_segment_) {
        Mcb mcb = mcb_at(static_cast<std::uint16_t>(segment));
        if (!mcb.valid() || mcb.end() > end_segment_)
            break;
        blocks.push_back(ArenaBlock{mcb.segment, mcb.block(), mcb.size(), mcb.owner()});
        if (mcb.last())
            break;
        segment = mcb.end();
    }
    return blocks;
}

std::vector<ArenaBlock> Arena::owned_by(std::uint16_t owner) const {
    std::vector<ArenaBlock> owned;
    for (const ArenaBlock& block : walk())
        if (block.owner == owner)
            owned.push_back(block);
    return owned;
}

bool Arena::merge_free_blocks() {
    std::uint32_t segment = first_mcb_;
    while (segment < end_segment_) {
        Mcb mcb = mcb_at(static_cast<std::uint16_t>(segment));
        if (!mcb.valid() || mcb.end() > end_segment_)
            return false;
        while (mcb.free() && !mcb.last()) {
            if (mcb.end() >= end_segment_)
                return false;
            Mcb next = mcb_at(static_cast<std::uint16_t>(mcb.end()));
            if (!next.valid() || next.end() > end_segment_)
                return false;
            if (!next.free())
                break;
            mcb.write(next.signature(), Mcb::FREE,
                      static_cast<std::uint16_t>(mcb.size() + 1 + next.size()));
        }
        if (mcb.last())
            return true;
        segment = mcb.end();
    }
    return false; // an 'M' block with nothing after it
}

std::uint16_t Arena::find_block(std::uint16_t segment, std::uint16_t& found) {
    std::uint32_t at = first_mcb_;
    while (at < end_segment_) {
        Mcb mcb = mcb_at(static_cast<std::uint16_t>(at));
        if (!mcb.valid() || mcb.end() > end_segment_)
            return error::ARENA_TRASHED;
        if (mcb.block() == segment) {
            found = mcb.segment;
            return error::NONE;
        }
        if (mcb.last())
            break;
        at = mcb.end();
    }
    return error::INVALID_BLOCK;
}

void Arena::split(std::uint16_t segment, std::uint16_t paragraphs) {
    Mcb mcb = mcb_at(segment);
    const std::uint16_t size = mcb.size();
    if (size <= paragraphs)
        return;
    Mcb rest = mcb_at(static_cast<std::uint16_t>(segment + 1 + paragraphs));
    rest.write(mcb.signature(), Mcb::FREE, static_cast<std::uint16_t>(size - paragraphs - 1));
    mcb.write(Mcb::MORE, mcb.owner(), paragraphs);
}

ArenaResult Arena::allocate(std::uint16_t paragraphs, std::uint16_t owner) {
    if (!merge_free_blocks())
        return ArenaResult{error::ARENA_TRASHED};
    std::uint16_t largest = 0;
    for (const ArenaBlock& block : walk()) {
        if (block.owner != Mcb::FREE)
            continue;
        if (block.paragraphs >= paragraphs) {
            split(block.mcb, paragraphs);
            mcb_at(block.mcb).set_owner(owner);
            take_picture();
            return ArenaResult{error::NONE, block.segment};
        }
        if (block.paragraphs > largest)
            largest = block.paragraphs;
    }
    return ArenaResult{error::INSUFFICIENT_MEMORY, 0, largest};
}

ArenaResult Arena::allocate_largest(std::uint16_t owner) {
    ArenaResult largest = largest_free();
    if (largest.error != error::NONE)
        return largest;
    if (largest.largest == 0)
        return ArenaResult{error::INSUFFICIENT_MEMORY, 0, 0};
    return allocate(largest.largest, owner);
}

ArenaResult Arena::largest_free() {
    if (!merge_free_blocks())
        return ArenaResult{error::ARENA_TRASHED};
    std::uint16_t largest = 0;
    for (const ArenaBlock& block : walk())
        if (block.owner == Mcb::FREE && block.paragraphs > largest)
            largest = block.paragraphs;
    return ArenaResult{error::NONE, 0, largest};
}

std::uint16_t Arena::free(std::uint16_t segment) {
    std::uint16_t mcb = 0;
    const std::uint16_t result = find_block(segment, mcb);
    if (result != error::NONE)
        return result;
    // Freed blocks are merged with their free neighbours only when the chain is next walked
    // for an allocation, as DOS does.
    mcb_at(mcb).set_owner(Mcb::FREE);
    take_picture();
    return error::NONE;
}

std::uint16_t Arena::set_owner(std::uint16_t segment, std::uint16_t owner) {
    std::uint16_t mcb = 0;
    const std::uint16_t result = find_block(segment, mcb);
    if (result == error::NONE) {
        mcb_at(mcb).set_owner(owner);
        take_picture();
    }
    return result;
}

ArenaResult Arena::resize(std::uint16_t segment, std::uint16_t paragraphs) {
    std::uint16_t at = 0;
    std::uint16_t result = find_block(segment, at);
    if (result != error::NONE)
        return ArenaResult{result};
    Mcb mcb = mcb_at(at);
    if (paragraphs <= mcb.size()) {
        split(at, paragraphs);
        if (!merge_free_blocks())
            return ArenaResult{error::ARENA_TRASHED};
        take_picture();
        return ArenaResult{error::NONE, segment};
    }
    // Growing: the free blocks right after this one are taken in.
    std::uint32_t available = mcb.size();
    std::uint8_t signature = mcb.signature();
    std::uint32_t next_at = mcb.end();
    while (signature != Mcb::LAST && next_at < end_segment_) {
        Mcb next = mcb_at(static_cast<std::uint16_t>(next_at));
        if (!next.valid() || next.end() > end_segment_)
            return ArenaResult{error::ARENA_TRASHED};
        if (!next.free())
            break;
        available += 1u + next.size();
        signature = next.signature();
        next_at = next.end();
    }
    mcb.write(signature, mcb.owner(), static_cast<std::uint16_t>(available));
    if (available < paragraphs) {
        // DOS 2.1 to 6 leave a block that cannot grow as far as asked at the largest size it
        // could reach, and report that size with error 8.
        take_picture();
        return ArenaResult{error::INSUFFICIENT_MEMORY, 0, static_cast<std::uint16_t>(available)};
    }
    split(at, paragraphs);
    take_picture();
    return ArenaResult{error::NONE, segment};
}

void Arena::take_picture() {
    picture_ = walk();
    ++generation_;
}

const ArenaBlock* Arena::block_containing(std::uint32_t linear) const {
    for (const ArenaBlock& block : picture_)
        if (linear >= block.first_linear() && linear < block.end_linear())
            return &block;
    return nullptr;
}

} // namespace dos
