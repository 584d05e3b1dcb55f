// TLKWATCH's part of a run: the AppleTalk driver loaded at boot on the in-process segment or
// on LocalTalk over UDP, the mail center's server beside the PC (on the segment unless
// --no-center; on LocalTalk over UDP only with --center), the server's mailbox store (a
// temporary one holding the launch block's mailbox unless --center-root names one), the
// driver's failures, the segment's faults from the script, and the session's trace events.
#pragma once

#include "apps/rizor/session/center_in_rizor.h"
#include "apps/rizor/session/driver_status_trace.h"
#include "apps/rizor/session/session_trace.h"
#include "apps/rizor/session/temporary_folder.h"
#include "apps/rizor/session/watcher_part.h"

#include <memory>
#include <optional>

namespace rizor {

class TlkwatchPart final : public WatcherPart {
public:
    explicit TlkwatchPart(const RunOptions& options);
    ~TlkwatchPart() override;

    const pc::ProgramImage& image() const override;
    void configure(workstation::WorkstationConfig& config) override;
    void join(workstation::Workstation& ws) override;
    void before_start(workstation::Workstation& ws) override;
    void started(workstation::Workstation& ws, const launcher::StartReport& report) override;
    void tell_set_up(std::ostream& out) const override;
    Done act(workstation::Workstation& ws, const NetworkAction& action) override;
    wire::Result<void, std::string> can_run(const Script& script) const override;

private:
    void start_center(workstation::Workstation& ws);
    Done on_segment(workstation::Workstation& ws, const NetworkAction& action);

    const RunOptions& options_;
    std::unique_ptr<TemporaryFolder> temporary_root_;
    std::filesystem::path root_;
    std::unique_ptr<atalk::Link> center_link_;
    std::unique_ptr<CenterInRizor> center_;
    std::unique_ptr<SessionTrace> session_trace_;
    std::unique_ptr<DriverStatusTrace> driver_status_trace_;
};

} // namespace rizor
