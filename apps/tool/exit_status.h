// The exit statuses of every tool of this project (rizor, urezad, atalk): one table, so that a
// script or CI job reads a status the same way whichever tool it ran, and every --help lists
// the same words.
#pragma once

#include <array>
#include <string_view>

namespace tool {

constexpr int EXIT_DONE = 0;
// An output could not be written (a trace, a capture, a screen dump, a WAV file, a mailbox
// file, the network); for atalk also: nothing found or answered.
constexpr int EXIT_OUTPUT_FAILED = 1;
// Bad options, a bad script or input that cannot be stored: refused with a message naming it.
constexpr int EXIT_BAD_INPUT = 2;
// A fault detector of the virtual PC reported something (or the PC halted).
constexpr int EXIT_FAULT_REPORTED = 3;
// Refused by what it met: a mailbox file holds something the mailbox store cannot build on
// (urezad repair rebuilds it), the watcher that rizor started did not stay resident, or the
// NBP name that atalk register or urezad serve would register is another node's already.
constexpr int EXIT_REFUSED = 4;
constexpr int EXIT_MAILBOX_DAMAGED = EXIT_REFUSED;
constexpr int EXIT_NOT_RESIDENT = EXIT_REFUSED;
// Ended by Ctrl-C or SIGTERM (128 + SIGINT, as shells report it). It wins over the others:
// the account still lists any fault.
constexpr int EXIT_INTERRUPTED = 130;

struct ExitStatus {
    int status = 0;
    std::string_view meaning;
};

constexpr std::array<ExitStatus, 6> EXIT_STATUSES = {{
    {EXIT_DONE, "done"},
    {EXIT_OUTPUT_FAILED,
     "an output could not be written, with a message naming it (atalk: nothing found or "
     "answered)"},
    {EXIT_BAD_INPUT, "bad input: an option, a script line or a text, with a message naming it"},
    {EXIT_FAULT_REPORTED, "a fault detector of the virtual PC reported something"},
    {EXIT_REFUSED,
     "refused by what it met: the mailbox is damaged, with a message naming the file and what is "
     "wrong (urezad repair rebuilds it); the watcher did not stay resident, with its exit code or "
     "the DOS error; the name is registered on the network already"},
    {EXIT_INTERRUPTED, "interrupted by Ctrl-C or SIGTERM (the account still lists any fault)"},
}};

} // namespace tool
