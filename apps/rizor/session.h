// One run's workstation as rizor sets it up: the virtual PC with DOS and the foreground
// program, the drives mounted (a temporary mailbox tree when no folder was given), the
// foreground's screen drawn, the trace written out and told as an account, and the mailbox
// store for the path the launch block names. start() then has the launcher start the watcher.
#pragma once

#include "apps/rizor/run_account.h"
#include "apps/rizor/run_options.h"
#include "apps/rizor/temporary_folder.h"
#include "apps/rizor/trace_file.h"
#include "center/mailbox_store.h"
#include "launcher/launcher.h"
#include "workstation/workstation.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace rizor {

class Session {
public:
    // Throws SetupError for what cannot be set up as asked.
    explicit Session(const RunOptions& options);

    const RunOptions& options() const { return options_; }
    workstation::Workstation& ws() { return *ws_; }
    machine::Machine& machine() { return ws_->machine(); }
    RunAccount& account() { return *account_; }
    bool trace_on_standard_output() const {
        return trace_file_ != nullptr && trace_file_->to_standard_output();
    }

    // The host folder of the temporary mailbox tree and its drive letter, when rizor made one.
    const TemporaryFolder* temporary_drive() const { return temporary_.get(); }
    char temporary_drive_letter() const { return temporary_letter_; }

    // The mailbox store for the launch block's mailbox path, when the path is one the store
    // can keep and its drive is mounted; otherwise why_no_store() says why not.
    const center::MailboxStore* store() const { return store_ ? &*store_ : nullptr; }
    const std::string& why_no_store() const { return why_no_store_; }

    // The launcher starts the watcher with the launch block, in as much memory as was asked.
    launcher::StartReport start();
    std::optional<std::uint16_t> resident_psp() const { return ws_->launcher().resident_psp(); }
    double now_ms() const { return ws_->machine().now_ms(); }

    static const char* watcher_name();

private:
    void open_store();

    RunOptions options_;
    std::unique_ptr<TemporaryFolder> temporary_;
    char temporary_letter_ = 'F';
    std::unique_ptr<workstation::Workstation> ws_;
    std::unique_ptr<TraceFile> trace_file_;
    std::unique_ptr<RunAccount> account_;
    std::optional<center::MailboxStore> store_;
    std::string why_no_store_;
};

} // namespace rizor
