#include "apps/rizor/session.h"

#include "apps/rizor/setup_error.h"
#include "center/center_error.h"
#include "shrwatch/image.h"

#include <stdexcept>

namespace rizor {

namespace {

constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
// Half the 64 paragraphs the watcher asks for on top of its image before it stays resident.
constexpr std::uint16_t HALF_THE_RESERVE = 32;

// Enough for `image` to be loaded and started, too little for the reserve it then asks for.
std::uint16_t too_little_memory(const pc::ProgramImage& image) {
    return static_cast<std::uint16_t>(PSP_PARAGRAPHS + image.code_bytes / 16 +
                                      image.data_bytes / 16 + HALF_THE_RESERVE);
}

// The drive the mailbox path names, or F: when it names none.
char drive_of(const std::string& path) {
    const bool letter = path.size() >= 2 && path[1] == ':' &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter ? static_cast<char>(path[0] & ~0x20) : 'F';
}

} // namespace

const char* Session::watcher_name() {
    return shrwatch::shrwatch_image().name;
}

Session::Session(const RunOptions& options) : options_(options) {
    workstation::WorkstationConfig config;
    config.pc = options.pc;
    config.dos = options.dos;
    for (const Mount& mount : options.mounts) {
        config.mounts.emplace_back(mount.drive, mount.folder);
    }
    if (options.mounts.empty()) {
        temporary_ = std::make_unique<TemporaryFolder>("rizor");
        temporary_letter_ = drive_of(mailbox_path_text(options.launch));
        config.mounts.emplace_back(temporary_letter_, temporary_->path());
    }
    try {
        ws_ = std::make_unique<workstation::Workstation>(config);
    } catch (const std::invalid_argument& refused) {
        throw SetupError(refused.what());
    }
    machine::Trace& trace = ws_->machine().trace();
    // A run may last for days of virtual time: events are told as they come, never kept.
    trace.set_keep(false);
    ws_->dos().set_trace_calls(true);
    if (options.trace) {
        trace_file_ = std::make_unique<TraceFile>(*options.trace, options.trace_dos);
        trace.add_listener([this](const nlohmann::json& event) { trace_file_->write(event); });
    }
    ws_->foreground().draw_screen();
    account_ = std::make_unique<RunAccount>(watcher_name(), top_row_of(ws_->pc().video()));
    trace.add_listener([this](const nlohmann::json& event) { account_->on_event(event); });
    open_store();
}

void Session::open_store() {
    const std::string path = mailbox_path_text(options_.launch);
    const char drive = drive_of(path);
    const std::filesystem::path* root = nullptr;
    for (const Mount& mount : options_.mounts) {
        root = mount.drive == drive ? &mount.folder : root;
    }
    if (temporary_) {
        root = &temporary_->path();
    }
    if (root == nullptr) {
        why_no_store_ = "the mailbox's drive " + std::string(1, drive) + ": is not mounted";
        return;
    }
    try {
        store_.emplace(*root, path);
        if (temporary_) {
            store_->create();
        }
    } catch (const center::CenterError& error) {
        store_.reset();
        why_no_store_ = "the mail center cannot keep the mailbox '" + path + "': " + error.what();
    }
}

launcher::StartReport Session::start() {
    if (options_.low_memory) {
        ws_->leave_free_paragraphs(too_little_memory(shrwatch::shrwatch_image()));
    } else if (options_.free_paragraphs) {
        ws_->leave_free_paragraphs(*options_.free_paragraphs);
    }
    return ws_->launcher().start(shrwatch::shrwatch_image(), options_.launch);
}

} // namespace rizor
