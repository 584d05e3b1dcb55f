// What sets one watcher's run apart from the other's, behind one face so that the session, the
// run loop, the script player and the live screen serve both: which program the launcher
// starts, what the workstation needs for it (a mailbox drive, an AppleTalk network and a mail
// center), where the mail center's mailbox store lies, and the script actions that only make
// sense for it.
#pragma once

#include "apps/rizor/options/run_options.h"
#include "apps/rizor/script/script.h"
#include "center/mailbox_store.h"
#include "launcher/launcher.h"
#include "wire/result.h"
#include "workstation/workstation.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace rizor {

// What an action of the mail system or the user came to: done, or the reason it was not.
using Done = wire::Result<void, std::string>;

class WatcherPart {
public:
    virtual ~WatcherPart() = default;

    virtual const pc::ProgramImage& image() const = 0;
    // Drives and network of the workstation, before it boots. Throws SetupError.
    virtual void configure(workstation::WorkstationConfig& config) = 0;
    // Once the workstation has booted: the mailbox store, and whatever joins the workstation
    // for this watcher. Throws SetupError.
    virtual void join(workstation::Workstation& ws) = 0;
    // Runs the workstation until it is ready for the launcher to start the watcher (the
    // network up), as a PC boots before the user logs on. Throws SetupError.
    virtual void before_start(workstation::Workstation& ws) { (void)ws; }
    // The launcher has started the watcher (resident or not).
    virtual void started(workstation::Workstation& ws, const launcher::StartReport& report) {
        (void)ws;
        (void)report;
    }

    // The mailbox store that mail and notice actions post into; when there is none,
    // why_no_store() says why.
    const center::MailboxStore* store() const { return store_ ? &*store_ : nullptr; }
    const std::string& why_no_store() const { return why_no_store_; }

    // Said on standard error before an interactive or scripted run: what rizor set up on its
    // own that the user did not ask for (a temporary folder, a server).
    virtual void tell_set_up(std::ostream& out) const = 0;

    // The network actions of a script; a watcher without a network refuses them.
    virtual Done act(workstation::Workstation& ws, const NetworkAction& action) {
        (void)ws;
        (void)action;
        return wire::failure("not an action of this watcher");
    }
    // Fails with the first reason a line of `script` cannot run in this set-up, as "line N: why".
    virtual wire::Result<void, std::string> can_run(const Script& script) const {
        (void)script;
        return {};
    }

protected:
    // Opens the store at `root` for the mailbox `path` ("F:\MAILBOX\USER0001.MBX"), made
    // empty when `create`; a refusal becomes why_no_store().
    void open_store(const std::filesystem::path& root, const std::string& path, bool create);
    void no_store(std::string why) { why_no_store_ = std::move(why); }

private:
    std::optional<center::MailboxStore> store_;
    std::string why_no_store_;
};

std::unique_ptr<WatcherPart> make_watcher_part(const RunOptions& options);

} // namespace rizor
