#include "apps/rizor/session/shrwatch_part.h"

#include "shrwatch/image.h"

namespace rizor {

namespace {

// The drive the mailbox path names, or F: when it names none.
char drive_of(const std::string& path) {
    const bool letter = path.size() >= 2 && path[1] == ':' &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter ? static_cast<char>(path[0] & ~0x20) : 'F';
}

} // namespace

const pc::ProgramImage& ShrwatchPart::image() const {
    return shrwatch::shrwatch_image();
}

void ShrwatchPart::configure(workstation::WorkstationConfig& config) {
    if (!options_.mounts.empty()) {
        return;
    }
    temporary_ = std::make_unique<TemporaryFolder>("rizor");
    temporary_letter_ = drive_of(mailbox_path_text(options_.launch));
    config.mounts.emplace_back(temporary_letter_, temporary_->path());
}

void ShrwatchPart::join(workstation::Workstation&) {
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
        no_store("the mailbox's drive " + std::string(1, drive) + ": is not mounted");
        return;
    }
    open_store(*root, path, temporary_ != nullptr);
}

void ShrwatchPart::tell_set_up(std::ostream& out) const {
    if (!temporary_) {
        return;
    }
    out << "rizor: no --mount given: " << temporary_->path().string() << " is mounted as "
        << temporary_letter_ << ": for this run and removed after it";
    if (store() != nullptr) {
        out << "; the mailbox " << store()->mailbox_path().text << " is made there, empty\n";
    } else {
        out << "; no mailbox is made there: " << why_no_store() << "\n";
    }
}

} // namespace rizor
