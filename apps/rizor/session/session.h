// One run's workstation as rizor sets it up: the virtual PC with DOS and the foreground
// program, what the watcher needs beside it (see watcher_part.h: a mailbox drive, or an
// AppleTalk network with the mail center), the foreground's screen drawn, the trace written
// out and told as an account, and the mailbox store that mails and notices are posted into.
// start() then has the launcher start the watcher.
#pragma once

#include "apps/rizor/options/run_options.h"
#include "apps/rizor/session/run_account.h"
#include "apps/rizor/session/trace_file.h"
#include "apps/rizor/session/watcher_part.h"
#include "center/mailbox_store.h"
#include "launcher/launcher.h"
#include "workstation/workstation.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace rizor {

class Session {
public:
    // Throws SetupError for what cannot be set up as asked, OutputError for an output file
    // that cannot be made.
    explicit Session(const RunOptions& options);
    ~Session();

    const RunOptions& options() const { return options_; }
    workstation::Workstation& ws() { return *ws_; }
    machine::Machine& machine() { return ws_->machine(); }
    RunAccount& account() { return *account_; }
    WatcherPart& watcher() { return *part_; }
    const WatcherPart& watcher() const { return *part_; }
    bool trace_on_standard_output() const {
        return trace_file_ != nullptr && trace_file_->to_standard_output();
    }

    // Why an output of the run could not be written, once one could not: the run stops then.
    std::optional<std::string> output_failure() const {
        return trace_file_ != nullptr ? trace_file_->failure() : std::nullopt;
    }

    // The mailbox store mails and notices are posted into, when there is one; otherwise
    // why_no_store() says why not.
    const center::MailboxStore* store() const { return part_->store(); }
    const std::string& why_no_store() const { return part_->why_no_store(); }

    // The launcher starts the watcher with the launch block, in as much memory as was asked.
    launcher::StartReport start();
    std::optional<std::uint16_t> resident_psp() const { return ws_->launcher().resident_psp(); }
    double now_ms() const { return ws_->machine().now_ms(); }

    // The seen mail id as last written into the launch block (at the start, or by an action).
    std::uint32_t seen_mail_id() const { return seen_mail_id_; }
    void set_seen_mail_id(std::uint32_t id) { seen_mail_id_ = id; }

    // The watcher's name as DOS knows it.
    const char* watcher_name() const { return part_->image().name; }

private:
    RunOptions options_;
    std::unique_ptr<WatcherPart> part_;
    std::unique_ptr<workstation::Workstation> ws_;
    std::unique_ptr<TraceFile> trace_file_;
    std::unique_ptr<RunAccount> account_;
    std::uint32_t seen_mail_id_ = 0;
};

} // namespace rizor
