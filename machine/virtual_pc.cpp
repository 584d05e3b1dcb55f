#include "machine/virtual_pc.h"

namespace machine {

// The BIOS comes first: it fills the vector table that the adapter and the disk BIOS then
// claim their vectors in.
VirtualPc::VirtualPc(const PcConfig& config)
    : config_(config), machine_(std::make_unique<Machine>()), bios_(*machine_, config.start),
      video_(*machine_, config.adapter, config.video_mode, config.active_page), disk_(*machine_) {}

} // namespace machine
