// urezad serve: the mail center's packet server as a long-running process on LocalTalk over
// UDP, answering TLKWATCH from the mailbox store under --root (mailbox id N is the user folder
// MAILBOX\USER%04X.MBX there). One line on standard output for each session that comes or
// goes, with its time and, held back in a flood, counted (center/packet_server/center_log.h);
// Ctrl-C or SIGTERM ends it, its NBP name removed first.
#pragma once

#include <string>

namespace urezad {

// The options as typed; every one is read and checked before the network is touched.
struct ServeOptions {
    std::string root;
    std::string center_id = "00000001";
    std::string zone = "*";
    std::string node;
    std::string interface_address;
    std::string pcap;
};

// Throws center::CenterError: ErrorKind::bad_input for an option that does not fit,
// ErrorKind::io when the network or the capture file cannot be used. Once ended by a stop
// signal, gives tool::EXIT_INTERRUPTED (130).
int run_serve(const ServeOptions& options);

} // namespace urezad
