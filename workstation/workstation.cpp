#include "workstation/workstation.h"

#include "atalk_card/link_trace.h"

#include <stdexcept>

namespace workstation {

Workstation::Workstation(const WorkstationConfig& config)
    : pc_(std::make_unique<machine::VirtualPc>(config.pc)),
      dos_(std::make_unique<dos::Dos>(pc_->machine(), config.dos)),
      network_clock_(std::make_unique<atalk_card::MachineClock>(pc_->machine())),
      launcher_(std::make_unique<launcher::Launcher>(pc_->machine(), *dos_)),
      foreground_(std::make_unique<foreground::ForegroundProgram>(*pc_, *dos_)) {
    dos_->set_disk_call_probe([this] { return pc_->disk().in_progress(); });
    // An EGA or a VGA has memory at A000-AFFF for its graphics modes, every program's to use.
    if (config.pc.adapter == machine::Adapter::ega || config.pc.adapter == machine::Adapter::vga)
        dos_->open_to_every_program(0xA0000, 0xB0000);
    for (const auto& [drive, folder] : config.mounts)
        dos_->mount(drive, folder, config.drive_options);
    // The driver is loaded at boot, before the launcher starts anything.
    if (config.atalk)
        join_network(*config.atalk);
}

void Workstation::join_network(const AtalkNetwork& network) {
    machine::Trace& trace = pc_->machine().trace();
    if (network.pcap)
        capture_ = std::make_unique<atalk::PcapWriter>(network.pcap->string());
    atalk::Link* link = nullptr;
    if (network.ltoudp) {
        ltoudp_ = std::make_unique<atalk_card::LtoudpInPc>(pc_->machine(), *network.ltoudp,
                                                           network.real_time_factor);
        ltoudp_->set_observer(atalk_card::frames_into(trace, capture_.get(), "ltoudp"));
        link = ltoudp_.get();
    } else {
        segment_ = std::make_unique<atalk::Segment>(*network_clock_, network.segment_seed);
        atalk_card::trace_segment(*segment_, trace, capture_.get());
        segment_port_ = segment_->attach();
        link = segment_port_.get();
    }
    const std::optional<std::uint8_t> vector = network.driver.vector;
    if (network.driver_kind == DriverKind::program && vector)
        driver_program_ = std::make_unique<DriverProgram>(pc_->machine(), *dos_, *link, *vector);
    else
        atalk_driver_ =
            std::make_unique<atalk_card::AtalkDriver>(pc_->machine(), *dos_, network.driver, link);
    if (!vector)
        return;
    driver_trace_ = std::make_unique<atalk_card::DriverTrace>(pc_->machine(), *vector);
    // LTDRIVER's stores into its callers' memory must fall inside what they named.
    if (driver_program_ && driver_program_->resident())
        dos_->declare_driver(driver_program_->psp(),
                             [trace = driver_trace_.get()](std::uint32_t first, std::uint32_t end) {
                                 return trace->named_by_callers(first, end);
                             });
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
