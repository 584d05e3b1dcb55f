// SHRWATCH's part of a run: the mailbox drive. Without --mount, a temporary folder is mounted
// as the drive the launch block's mailbox path names, with the mailbox made in it; the mailbox
// store is the one of that path on whichever folder is its drive.
#pragma once

#include "apps/rizor/session/temporary_folder.h"
#include "apps/rizor/session/watcher_part.h"

#include <memory>

namespace rizor {

class ShrwatchPart final : public WatcherPart {
public:
    explicit ShrwatchPart(const RunOptions& options) : options_(options) {}

    const pc::ProgramImage& image() const override;
    void configure(workstation::WorkstationConfig& config) override;
    void join(workstation::Workstation& ws) override;
    void tell_set_up(std::ostream& out) const override;

private:
    const RunOptions& options_;
    std::unique_ptr<TemporaryFolder> temporary_;
    char temporary_letter_ = 'F';
};

} // namespace rizor
