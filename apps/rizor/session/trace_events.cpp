#include "apps/rizor/session/trace_events.h"

namespace rizor {

std::vector<tool::HelpRow> trace_event_help() {
    return {
        {"console", "text: bytes written to standard output through DOS"},
        {"tone", "hz, start_tick, end_tick: written when the speaker goes quiet"},
        {"row", "page, text (UTF-8 from code page 437), attrs (two hex digits a cell): the top "
                "row of the displayed page as wide as the mode (40 cells in modes 0 and 1), "
                "sampled every tick, written when it changed"},
        {"fault", "what: a fault detector's report"},
        {"exec", "program, and psp, or error when DOS refused to start it: a program started"},
        {"exit", "program, code, resident, paragraphs, and ended_by (break, critical_error) when "
                 "DOS ended it: a program ended or stayed resident"},
        {"free", "program, psp: DOS took back a program's memory"},
        {"unload", "program, result: the launcher called the unload routine"},
        {"script", "line, action, text: a script line ran"},
        {"dos", "fn, program, carry, ax, the call's arguments: one per DOS call, with --trace-dos"},
        {"break, abort", "program, ended: an INT 23h handler, or the answer Abort to a critical "
                         "error, asked DOS to end the program"},
        {"critical_error", "program, drive, code, answer: a critical error in that program's "
                           "call and the handler's answer"},
        {"packet", "link (segment, ltoudp), llap (dst, src, type), and for DDP src, dst "
                   "(net.node:socket), ddp_type, length, checksum (null: none), data (hex), nbp "
                   "or mc decoded: a frame the PC's link carried"},
        {"net_fault", "fault (loss, duplication, delay, reordering, corruption), bytes: the "
                      "segment injected a fault"},
        {"driver", "command, block, status: a command a program issued; callback (completion "
                   "with block, routine, command; listener with socket, length, room, refused or "
                   "truncated); dropped: a datagram the queue had no room for; counts "
                   "(LTDRIVER's status block: bad_fcs, overruns, queue_drops, ...): written at "
                   "the tick a count changed"},
        {"session", "state (ST_IDLE, ...), sequence, foreign_packets (mail-center packets "
                    "dropped as not the server's), flags (the names of TLKWATCH's flags that "
                    "are set: baseline_taken, mail_pending, ...): TLKWATCH's session after each "
                    "driver call-back, read through its published data map"},
        {"center", "what, node, socket, session, detail: what the server inside rizor did"},
    };
}

} // namespace rizor
