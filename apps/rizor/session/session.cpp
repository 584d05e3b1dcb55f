#include "apps/rizor/session/session.h"

#include "machine/bios_data_area.h"

#include "apps/rizor/session/output_error.h"
#include "apps/rizor/session/run_interrupted.h"
#include "apps/rizor/session/setup_error.h"
#include "atalk/pcap_writer.h"

#include <stdexcept>

namespace rizor {

namespace {

constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
// Half the 64 paragraphs a watcher asks for on top of its image before it stays resident.
constexpr std::uint16_t HALF_THE_RESERVE = 32;

// Enough for `image` to be loaded and started, too little for the reserve it then asks for.
std::uint16_t too_little_memory(const pc::ProgramImage& image) {
    return static_cast<std::uint16_t>(PSP_PARAGRAPHS + image.code_bytes / 16 +
                                      image.data_bytes / 16 + HALF_THE_RESERVE);
}

// The BIOS's video mode byte, which SHRWATCH reads before it draws.
constexpr std::uint32_t BIOS_VIDEO_MODE = 0x449;

// A colour adapter outside the 80-column text modes gets no banner from SHRWATCH: its tones
// still sound, and the account says so once, so that a run without banners is not a puzzle.
wire::Result<void, std::string> banner_shown_in_mode(workstation::Workstation& ws,
                                                     WatcherKind watcher) {
    const std::uint8_t mode = ws.machine().memory().read8(BIOS_VIDEO_MODE);
    if (watcher != WatcherKind::shrwatch || ws.pc().video().adapter() == machine::Adapter::mda ||
        mode == 2 || mode == 3) {
        return {};
    }
    return wire::failure("video mode " + std::to_string(mode) +
                         " is not 80-column text: SHRWATCH sounds its tones there but shows no "
                         "banner");
}

} // namespace

Session::Session(const RunOptions& options)
    : options_(options), part_(make_watcher_part(options_)),
      seen_mail_id_(options_.launch.seen_mail_id) {
    // The files written at the end are made now: a folder that is not there is known before
    // the run, not after it.
    if (options_.screen_dump) {
        check_writable("--screen-dump", *options_.screen_dump);
    }
    if (options_.wav) {
        check_writable("--wav", *options_.wav);
    }
    workstation::WorkstationConfig config;
    config.pc = options_.pc;
    config.dos = options_.dos;
    for (const Mount& mount : options_.mounts) {
        config.mounts.emplace_back(mount.drive, mount.folder);
    }
    config.drive_options.latency_ms = options_.drive_latency_ms;
    part_->configure(config);
    try {
        ws_ = std::make_unique<workstation::Workstation>(config);
    } catch (const std::invalid_argument& refused) {
        throw SetupError(refused.what());
    } catch (const atalk::CaptureError& failed) {
        throw OutputError(std::string("--pcap: ") + failed.what());
    }
    machine::Trace& trace = ws_->machine().trace();
    // A run may last for days of virtual time: events are told as they come, never kept.
    trace.set_keep(false);
    ws_->dos().set_trace_calls(true);
    if (options_.trace) {
        trace_file_ = std::make_unique<TraceFile>(*options_.trace, options_.trace_dos,
                                                  options_.trace_appends);
        trace.add_listener([this](const nlohmann::json& event) { trace_file_->write(event); });
    }
    ws_->foreground().draw_screen();
    account_ = std::make_unique<RunAccount>(watcher_name(), top_row_of(ws_->pc().video()));
    std::string mounted;
    for (const auto& [drive, folder] : config.mounts) {
        mounted += static_cast<char>(drive & ~0x20);
    }
    account_->set_mounted_drives(mounted);
    account_->set_boot_tick_count(
        ws_->machine().memory().read32(machine::bda::at(machine::bda::TICK_COUNT)) -
        static_cast<std::uint32_t>(ws_->machine().ticks_since_boot()));
    if (auto shown = banner_shown_in_mode(*ws_, options_.watcher); !shown) {
        account_->note(0, shown.error());
    }
    trace.add_listener([this](const nlohmann::json& event) { account_->on_event(event); });
    part_->join(*ws_);
}

// The watcher part may hold what joined the workstation (a server on its segment): it goes
// first.
Session::~Session() {
    part_.reset();
}

launcher::StartReport Session::start() {
    part_->before_start(*ws_);
    if (ws_->foreground().stopped()) {
        throw RunInterrupted{}; // quit while the network was still coming up: nothing started
    }
    if (options_.low_memory) {
        ws_->leave_free_paragraphs(too_little_memory(part_->image()));
    } else if (options_.free_paragraphs) {
        ws_->leave_free_paragraphs(*options_.free_paragraphs);
    }
    const launcher::StartReport report = ws_->launcher().start(part_->image(), options_.launch);
    part_->started(*ws_, report);
    return report;
}

} // namespace rizor
