// The memory control block: the paragraph in front of every block of the arena. DOS walks the
// chain from the first MCB: each one says whether more follow ('M') or it is the last ('Z'),
// which PSP owns the block (0: free) and how many paragraphs the block holds, so the next MCB
// lies at segment + 1 + size.
#pragma once

#include "machine/memory.h"

#include <cstdint>

namespace dos {

struct Mcb {
    static constexpr std::uint8_t MORE = 'M';
    static constexpr std::uint8_t LAST = 'Z';
    static constexpr std::uint16_t FREE = 0x0000;
    // DOS's own blocks carry this owner, so that no program's PSP is ever taken for it.
    static constexpr std::uint16_t OWNER_DOS = 0x0008;

    static constexpr std::uint16_t SIGNATURE_OFFSET = 0x00;
    static constexpr std::uint16_t OWNER_OFFSET = 0x01;
    static constexpr std::uint16_t SIZE_OFFSET = 0x03;

    machine::Memory& memory;
    std::uint16_t segment;

    std::uint8_t signature() const { return memory.read8(at(SIGNATURE_OFFSET)); }
    std::uint16_t owner() const { return memory.read16(at(OWNER_OFFSET)); }
    std::uint16_t size() const { return memory.read16(at(SIZE_OFFSET)); }
    bool valid() const { return signature() == MORE || signature() == LAST; }
    bool last() const { return signature() == LAST; }
    bool free() const { return owner() == FREE; }
    std::uint16_t block() const { return static_cast<std::uint16_t>(segment + 1); }
    // The segment right after the block: where the next MCB stands (32 bits, so a damaged size
    // cannot wrap around to look valid).
    std::uint32_t end() const { return static_cast<std::uint32_t>(segment) + 1u + size(); }

    void write(std::uint8_t signature, std::uint16_t owner, std::uint16_t size) {
        memory.write8(at(SIGNATURE_OFFSET), signature);
        memory.write16(at(OWNER_OFFSET), owner);
        memory.write16(at(SIZE_OFFSET), size);
    }
    void set_owner(std::uint16_t owner) { memory.write16(at(OWNER_OFFSET), owner); }

private:
    pc::FarAddress at(std::uint16_t offset) const { return pc::FarAddress{segment, offset}; }
};

} // namespace dos
