#include "launcher/resident_copy.h"

#include "dos/mcb.h"
#include "launcher/launch_settings.h"

namespace launcher {

namespace {

constexpr std::uint16_t BLOCK_START = 0x80; // the launch block's PSP offset
constexpr std::uint8_t RESIDENT_MARKER[] = {'R', 'A', 'Z', 'O'};
// A damaged chain must not make the walk run forever.
constexpr int MAX_BLOCKS = 4096;

pc::FarAddress block_field(std::uint16_t psp, std::size_t field_offset) {
    return pc::FarAddress{psp, static_cast<std::uint16_t>(BLOCK_START + field_offset)};
}

bool is_resident_copy(const machine::Memory& memory, std::uint16_t psp) {
    if (memory.read8(pc::FarAddress{psp, 0}) != 0xCD ||
        memory.read8(pc::FarAddress{psp, 1}) != 0x20)
        return false;
    for (std::size_t i = 0; i < sizeof RESIDENT_MARKER; ++i)
        if (memory.read8(block_field(psp, field::RESIDENT_MARKER + i)) != RESIDENT_MARKER[i])
            return false;
    return true;
}

} // namespace

std::vector<ResidentCopy> find_resident_copies(const machine::Memory& memory,
                                               std::uint16_t first_mcb) {
    std::vector<ResidentCopy> found;
    std::uint32_t mcb = first_mcb;
    for (int i = 0; i < MAX_BLOCKS && mcb < 0xA000; ++i) {
        const auto segment = static_cast<std::uint16_t>(mcb);
        const std::uint8_t signature =
            memory.read8(pc::FarAddress{segment, dos::Mcb::SIGNATURE_OFFSET});
        if (signature != dos::Mcb::MORE && signature != dos::Mcb::LAST)
            break;
        const std::uint16_t owner = memory.read16(pc::FarAddress{segment, dos::Mcb::OWNER_OFFSET});
        const std::uint16_t size = memory.read16(pc::FarAddress{segment, dos::Mcb::SIZE_OFFSET});
        const auto block = static_cast<std::uint16_t>(segment + 1);
        // A program's PSP is the first thing in the block it owns.
        if (owner == block && is_resident_copy(memory, block))
            found.push_back(ResidentCopy{block, size});
        if (signature == dos::Mcb::LAST)
            break;
        mcb = mcb + 1u + size;
    }
    return found;
}

void write_flags(machine::Memory& memory, std::uint16_t psp, std::uint8_t flags) {
    memory.write8(block_field(psp, field::RESIDENT_FLAGS), flags);
}

std::uint8_t read_flags(const machine::Memory& memory, std::uint16_t psp) {
    return memory.read8(block_field(psp, field::RESIDENT_FLAGS));
}

void write_seen_mail_id(machine::Memory& memory, std::uint16_t psp, std::uint32_t id) {
    memory.write32(block_field(psp, field::SEEN_MAIL_ID), id);
}

void write_seen_notice_id(machine::Memory& memory, std::uint16_t psp, std::uint32_t id) {
    memory.write32(block_field(psp, field::SEEN_NOTICE_ID), id);
}

pc::FarAddress unload_hook(const machine::Memory& memory, std::uint16_t psp) {
    return pc::FarAddress{memory.read16(block_field(psp, field::UNLOAD_HOOK + 2)),
                          memory.read16(block_field(psp, field::UNLOAD_HOOK))};
}

} // namespace launcher
