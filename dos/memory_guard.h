// The detector for a program reaching outside its own memory. Code whose segment lies in a
// program's block may store into blocks owned by the same PSP (its own code, data and stack,
// its PSP with the launch block, memory it allocated), the vector table and the BIOS data
// area, and text memory; it may take as its near data only a segment that lies whole in such a
// block; a push must stay in the block that holds the stack (a handler may push onto the
// interrupted program's stack), and never in memory DOS has taken back. The code of a driver
// program that DOS has been told of may also store into any program's blocks. Code of the
// BIOS, of DOS, or anywhere outside the arena's program blocks is not checked: the stand-ins
// write through the machine's memory on their callers' behalf.
#pragma once

#include "dos/arena.h"
#include "machine/machine.h"

#include <cstdint>
#include <functional>
#include <map>

namespace dos {

class MemoryOwnershipGuard final : public machine::MemoryGuard {
public:
    explicit MemoryOwnershipGuard(const Arena& arena) : arena_(arena) {
        set_generation_source(&arena.generation());
    }

    // A segment of a started program, with its size: near data of it must lie whole in the
    // program's memory.
    void note_segment(std::uint16_t segment, std::uint32_t bytes) {
        segment_bytes_[segment] = bytes;
    }

    // A program that stays resident keeps only the front of its block: its segments' near data
    // ends where the block now ends (the stack it started on is no longer its own).
    void clip_segments(std::uint32_t first_linear, std::uint32_t end_linear);

    const char* store_refused(std::uint16_t cs, std::uint32_t linear) override;
    const char* near_data_refused(std::uint16_t cs, std::uint16_t segment) override;
    const char* push_refused(std::uint32_t top, std::uint32_t target) override;
    void stack_window(std::uint32_t top, std::uint32_t& first, std::uint32_t& end) override;
    // A store of [first, end) made on behalf of code in `cs` (DOS filling a caller's buffer).
    const char* range_refused(std::uint16_t cs, std::uint32_t first, std::uint32_t end) const;
    // Memory of the machine's that every program may store into besides the vector table, the
    // BIOS data area and text memory: the graphics window A000-AFFF of an EGA or a VGA. Called
    // while the PC is put together, before any program runs.
    void open_to_every_program(std::uint32_t first, std::uint32_t end) {
        open_first_ = first;
        open_end_ = end;
    }
    // Whether [first, end) lies inside what the driver's callers named for it to write.
    using NamedByCallers = std::function<bool(std::uint32_t first, std::uint32_t end)>;
    // The PSP of a driver program whose code may store into other programs' memory (0: none):
    // anywhere in their blocks, or, with `named`, only where its callers named.
    void set_driver_owner(std::uint16_t psp, NamedByCallers named = {}) {
        driver_owner_ = psp;
        named_ = std::move(named);
    }

private:
    // The program block that code in `cs` runs from, or nullptr when it is not checked.
    const ArenaBlock* program_block_of(std::uint16_t cs) const;

    bool in_open_memory(std::uint32_t linear) const;

    const Arena& arena_;
    std::map<std::uint16_t, std::uint32_t> segment_bytes_;
    std::uint32_t open_first_ = 0;
    std::uint32_t open_end_ = 0;
    std::uint16_t driver_owner_ = 0;
    NamedByCallers named_;
};

} // namespace dos
