#include "resident/launch_block.h"

namespace resident {

std::uint8_t LaunchBlock::launch_marker(pc::Platform& p) const {
    return p.peek8(field(LAUNCH_MARKER_OFFSET));
}

void LaunchBlock::write_resident_marker(pc::Platform& p) const {
    for (std::uint16_t i = 0; i < RESIDENT_MARKER_BYTES; ++i)
        p.poke8(field(static_cast<std::uint16_t>(RESIDENT_MARKER_OFFSET + i)),
                static_cast<std::uint8_t>(RESIDENT_MARKER[i]));
}

void LaunchBlock::set_active(pc::Platform& p) const {
    const pc::FarAddress flags = resident_flags_ref();
    p.poke8(flags, static_cast<std::uint8_t>(p.peek8(flags) | FLAG_ACTIVE));
}

void LaunchBlock::write_unload_hook(pc::Platform& p, pc::FarAddress routine) const {
    p.poke16(field(UNLOAD_HOOK_OFFSET), routine.offset);
    p.poke16(field(UNLOAD_HOOK_SEGMENT_OFFSET), routine.segment);
}

} // namespace resident
