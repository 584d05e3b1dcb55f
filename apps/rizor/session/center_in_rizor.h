// The mail center's packet server running inside rizor, beside the PC on its network: it
// serves TLKWATCH from the mailbox store at `root`, puts what it does into the trace as
// {"ev":"center","what":...,"detail":...}, and takes the script's `center` actions.
#pragma once

#include "apps/rizor/script/network_action.h"
#include "apps/rizor/session/watcher_part.h"
#include "atalk/clock.h"
#include "atalk/link.h"
#include "machine/trace.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace rizor {

struct CenterInRizorSettings {
    std::uint32_t center_id = 1;
    std::string zone = "*";
    std::filesystem::path root;
};

class CenterInRizor {
public:
    // Starts the server at once: it acquires a node number and registers its name.
    CenterInRizor(atalk::EventClock& clock, atalk::Link& link,
                  const CenterInRizorSettings& settings, machine::Trace& trace);
    ~CenterInRizor();
    CenterInRizor(const CenterInRizor&) = delete;
    CenterInRizor& operator=(const CenterInRizor&) = delete;

    // The server has its node number and its name registered.
    bool ready() const;
    // A `center ...` action; a network fault is not the server's to do.
    Done act(const NetworkAction& action);

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

} // namespace rizor
