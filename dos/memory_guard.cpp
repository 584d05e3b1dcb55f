#include "dos/memory_guard.h"

#include "dos/layout.h"

namespace dos {

namespace {

constexpr const char* NOT_ITS_OWN = "memory that is not its own";
constexpr const char* TAKEN_BACK = "memory that DOS has taken back";

// The vector table, the BIOS data area and the print-screen status byte after it (0050:0000,
// which a program that hooks INT 05h sets), and text memory.
bool always_open(std::uint32_t linear) {
    return linear <= layout::PRINT_SCREEN_STATUS ||
           (linear >= layout::TEXT_MEMORY_FIRST && linear <= layout::TEXT_MEMORY_LAST);
}

} // namespace

bool MemoryOwnershipGuard::in_open_memory(std::uint32_t linear) const {
    return always_open(linear) || (linear >= open_first_ && linear < open_end_);
}

const ArenaBlock* MemoryOwnershipGuard::program_block_of(std::uint16_t cs) const {
    const ArenaBlock* code = arena_.block_containing(static_cast<std::uint32_t>(cs) << 4);
    if (code == nullptr || code->owner == Mcb::FREE || code->owner == Mcb::OWNER_DOS)
        return nullptr;
    return code;
}

const char* MemoryOwnershipGuard::range_refused(std::uint16_t cs, std::uint32_t first,
                                                std::uint32_t end) const {
    if (end <= first)
        return nullptr;
    const ArenaBlock* code = program_block_of(cs);
    if (code == nullptr)
        return nullptr;
    if (in_open_memory(first) && in_open_memory(end - 1))
        return nullptr;
    const ArenaBlock* target = arena_.block_containing(first);
    if (target != nullptr && target->owner == Mcb::FREE)
        return TAKEN_BACK;
    if (target != nullptr && driver_owner_ != 0 && code->owner == driver_owner_ &&
        target->owner != code->owner && end <= target->end_linear()) {
        // The driver writes into its callers' blocks, where they named.
        if (named_ && !named_(first, end))
            return "not in a parameter block or buffer its callers named";
        return nullptr;
    }
    if (target == nullptr || target->owner != code->owner || end > target->end_linear())
        return NOT_ITS_OWN;
    return nullptr;
}

const char* MemoryOwnershipGuard::store_refused(std::uint16_t cs, std::uint32_t linear) {
    return range_refused(cs, linear, linear + 1);
}

void MemoryOwnershipGuard::clip_segments(std::uint32_t first_linear, std::uint32_t end_linear) {
    for (auto& [segment, bytes] : segment_bytes_) {
        const std::uint32_t first = static_cast<std::uint32_t>(segment) << 4;
        if (first >= first_linear && first < end_linear && first + bytes > end_linear)
            bytes = end_linear - first;
    }
}

const char* MemoryOwnershipGuard::near_data_refused(std::uint16_t cs, std::uint16_t segment) {
    const auto known = segment_bytes_.find(segment);
    const std::uint32_t bytes = known == segment_bytes_.end() ? 16 : known->second;
    const std::uint32_t first = static_cast<std::uint32_t>(segment) << 4;
    return range_refused(cs, first, first + bytes);
}

const char* MemoryOwnershipGuard::push_refused(std::uint32_t top, std::uint32_t target) {
    // The stack's block is the one holding the highest byte a push may use.
    const ArenaBlock* stack = arena_.block_containing(top - 1);
    if (stack == nullptr)
        return nullptr; // a stack of the BIOS's or DOS's, below the arena
    if (stack->owner == Mcb::FREE)
        return "onto a stack in memory that DOS has taken back";
    if (target < stack->first_linear())
        return "runs out of the memory block that holds the stack";
    return nullptr;
}

void MemoryOwnershipGuard::stack_window(std::uint32_t top, std::uint32_t& first,
                                        std::uint32_t& end) {
    const ArenaBlock* stack = arena_.block_containing(top - 1);
    first = stack != nullptr ? stack->first_linear() : top - 2;
    end = stack != nullptr ? stack->end_linear() : top;
}

} // namespace dos
