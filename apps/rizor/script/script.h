// rizor's scripts: what happens to a run, and when. One action a line:
//
//   TIME ACTION ARGUMENTS
//
// TIME is a duration (see duration.h) since boot, or +DURATION after the previous action's
// time (after boot for the first). Times never go backwards, so the actions come out in the
// order they are written, which is also their order in time. Blank lines and lines whose
// first character other than blanks is # are ignored; there are no comments after an action.
// Words are as in script_line.h: blank-separated, or double-quoted with escapes.
//
//   mail SENDER [id=N]          the mailbox store posts a mail from SENDER
//   notice TEXT [id=N]          the mailbox store replaces the new-user notice with TEXT
//   copy SRC DST                SRC replaces DST at that moment, as the mail center would
//   remove DST                  DST is removed
//   flags N                     written into the resident copy's launch block, 0..255
//   seen-mail N                 likewise, 0..4294967295
//   seen-notice N               likewise, 0..4294967295
//   fault open ERR [count=N]    the next N opens (1 if not given) fail with DOS error ERR
//   fault critical DRIVE [count=N]  the next N file calls on DRIVE (F or F:) meet a critical
//                               error (drive not ready)
//   dos-busy DURATION           the foreground program keeps DOS busy that long
//   disk-busy DURATION          the foreground program keeps the disk BIOS busy that long
//   read DOSPATH                the foreground program reads the file DOSPATH through DOS (a
//                               critical error there brings the shell's prompt: answer it
//                               with key)
//   key TEXT                    the user types TEXT (ASCII; \r for Enter, \xHH for any code)
//   hook VECTOR                 another resident program hooks VECTOR (0..255) after the watcher
//   unload                      the launcher asks the resident copy to unload
//   quit                        the run ends
//
// and, for TLKWATCH's runs only, the network actions of network_action.h.
//
// SENDER and TEXT are the rest of the line, blanks inside kept. A last word id=N is taken as
// the id, not as text; to send text that ends so, or that starts or ends with blanks, quote
// it. SENDER and TEXT are UTF-8 and must be what the mailbox store can keep. SRC and DST are
// host paths relative to the script's folder (absolute ones are taken as they are); they are
// resolved when the script is read. Numbers are decimal or 0x-hex (see number.h).
//
// A script with a bad line is refused as a whole, before anything runs, with the line number
// and the reason, as in "line 7: unknown action 'mial'".
#pragma once

#include "apps/rizor/script/network_action.h"
#include "apps/rizor/watcher_kind.h"
#include "apps/tool/in_quotes.h"
#include "wire/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rizor {

struct MailAction {
    std::string sender;
    std::optional<std::uint32_t> id; // when empty, the store picks the next one
    friend bool operator==(const MailAction&, const MailAction&) = default;
};

struct NoticeAction {
    std::string text;
    std::optional<std::uint32_t> id; // when empty, the store picks the next one
    friend bool operator==(const NoticeAction&, const NoticeAction&) = default;
};

struct CopyAction {
    std::filesystem::path source;      // absolute
    std::filesystem::path destination; // absolute
    friend bool operator==(const CopyAction&, const CopyAction&) = default;
};

struct RemoveAction {
    std::filesystem::path destination; // absolute
    friend bool operator==(const RemoveAction&, const RemoveAction&) = default;
};

struct FlagsAction {
    std::uint8_t flags = 0;
    friend bool operator==(FlagsAction, FlagsAction) = default;
};

struct SeenMailAction {
    std::uint32_t id = 0;
    friend bool operator==(SeenMailAction, SeenMailAction) = default;
};

struct SeenNoticeAction {
    std::uint32_t id = 0;
    friend bool operator==(SeenNoticeAction, SeenNoticeAction) = default;
};

struct FaultOpenAction {
    std::uint16_t dos_error = 0; // 1..255
    std::uint32_t count = 1;     // 1..4294967295
    friend bool operator==(FaultOpenAction, FaultOpenAction) = default;
};

struct FaultCriticalAction {
    char drive = 'A'; // upper case
    std::uint32_t count = 1;
    friend bool operator==(FaultCriticalAction, FaultCriticalAction) = default;
};

struct DosBusyAction {
    std::uint64_t cycles = 0;
    friend bool operator==(DosBusyAction, DosBusyAction) = default;
};

struct DiskBusyAction {
    std::uint64_t cycles = 0;
    friend bool operator==(DiskBusyAction, DiskBusyAction) = default;
};

struct ReadAction {
    std::string dos_path; // as the PC names it, F:\DIR\FILE.EXT
    friend bool operator==(const ReadAction&, const ReadAction&) = default;
};

struct KeyAction {
    std::string keys; // ASCII codes, one a key
    friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

struct HookAction {
    std::uint8_t vector = 0;
    friend bool operator==(HookAction, HookAction) = default;
};

struct UnloadAction {
    friend bool operator==(UnloadAction, UnloadAction) = default;
};

struct QuitAction {
    friend bool operator==(QuitAction, QuitAction) = default;
};

using ScriptArguments =
    std::variant<MailAction, NoticeAction, CopyAction, RemoveAction, FlagsAction, SeenMailAction,
                 SeenNoticeAction, FaultOpenAction, FaultCriticalAction, DosBusyAction,
                 DiskBusyAction, ReadAction, KeyAction, HookAction, UnloadAction, QuitAction,
                 NetworkAction>;

struct ScriptAction {
    std::uint64_t at_cycles = 0; // PIT input cycles since boot
    int line = 0;                // 1 for the first line of the file
    // The action's name as written ("mail", "seen-mail"); the two faults are "fault open" and
    // "fault critical", the network actions "center status", "net loss" and so on.
    std::string action;
    std::string text; // the line after its time, for traces and status lines
    ScriptArguments arguments;
};

using Script = std::vector<ScriptAction>;

// The actions of a script's `text` for a run of `watcher`, with relative paths resolved
// against `folder`. An action of the other watcher's only is refused.
wire::Result<Script, std::string> parse_script(std::string_view text,
                                               const std::filesystem::path& folder,
                                               WatcherKind watcher = WatcherKind::shrwatch);

// Reads and parses the script in `file`, with paths relative to the file's folder. A file
// that cannot be read is refused with its name and the reason.
wire::Result<Script, std::string> read_script(const std::filesystem::path& file,
                                              WatcherKind watcher = WatcherKind::shrwatch);

// The actions the parser knows, from its own table, as --help lists them: those of `watcher`.
struct ScriptActionHelp {
    std::string name;
    std::string arguments;
    std::string meaning;
};
std::vector<ScriptActionHelp> script_action_help(WatcherKind watcher);

} // namespace rizor
