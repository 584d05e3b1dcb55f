#include "workstation/workstation.h"

#include <stdexcept>

namespace workstation {

Workstation::Workstation(const WorkstationConfig& config)
    : pc_(std::make_unique<machine::VirtualPc>(config.pc)),
      dos_(std::make_unique<dos::Dos>(pc_->machine(), config.dos)),
      launcher_(std::make_unique<launcher::Launcher>(pc_->machine(), *dos_)),
      foreground_(std::make_unique<foreground::ForegroundProgram>(*pc_, *dos_)) {
    dos_->set_disk_call_probe([this] { return pc_->disk().in_progress(); });
    for (const auto& [drive, folder] : config.mounts)
        dos_->mount(drive, folder);
}

void Workstation::leave_free_paragraphs(std::uint16_t paragraphs) {
    dos::ArenaResult largest = dos_->largest_free_block();
    if (largest.error != 0)
        throw std::runtime_error("the memory arena is damaged");
    if (largest.largest <= paragraphs)
        return;
    const auto filler = static_cast<std::uint16_t>(largest.largest - paragraphs - 1);
    dos::ArenaResult block = dos_->allocate(filler, dos_->shell_psp());
    if (block.error != 0)
        throw std::runtime_error("could not take memory away from the next program");
}

} // namespace workstation
