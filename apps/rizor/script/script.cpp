/*
 * Parses a whole script into a list of actions in time order, stopping at the first bad line.
 * read_script loads the file and hands its text and folder to parse_script, which cuts the lines
 * and carries the time of the previous action along, so lines must be parsed in order.
 * parse_action reads the time and the name, finds the name in ACTION_KINDS and calls that entry's
 * reader on an ActionLine, which carries the remaining words, the name for messages and the folder
 * for paths. script_action_help walks the same table. Failures come back as texts, and
 * parse_script puts the line number in front.
 */
#include "apps/rizor/script/script.h"

#include "apps/rizor/options/duration.h"
#include "apps/rizor/script/action_line.h"
#include "apps/rizor/script/network_script.h"
#include "apps/rizor/script/script_line.h"
#include "apps/tool/number.h"
#include "center/center_error.h"
#include "center/cp437_text.h"
#include "center/mailbox_layout.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace rizor {

namespace {

// Ids are kept as std::uint32_t; this bound makes the narrowing casts exact.
constexpr std::uint64_t ID_MAX = std::numeric_limits<std::uint32_t>::max();
// Passed with a lower bound of 1 in read_fault, so 0 is not accepted as an error to inject.
constexpr std::uint64_t DOS_ERROR_MAX = 255;
constexpr std::uint64_t BYTE_MAX = 255;

// What text_and_id found: the text, and the id only if the line ended in an id=N word.
struct TextAndId {
    std::string text;
    std::optional<std::uint32_t> id;
};

wire::Result<std::uint32_t, std::string> id_value(std::string_view word) {
    // The caller must have checked the "id=" prefix: substr throws if the word has fewer than
    // three characters.
    const std::string_view digits = word.substr(3); // after "id="
    wire::Result<std::uint64_t, std::string> id = tool::parse_number(digits, ID_MAX);
    if (!id) {
        return wire::failure("id needs a number 0.." + std::to_string(ID_MAX) + ", not " +
                             tool::in_quotes(digits));
    }
    return static_cast<std::uint32_t>(*id);
}

// The rest of the line as one text, quoted or not, with an optional last word id=N. The text
// must be one the mailbox store keeps as `field` (at most `max_chars` characters).
wire::Result<TextAndId, std::string> text_and_id(ActionLine& line, const std::string& missing,
                                                 std::string_view field, std::size_t max_chars) {
    TextAndId result;
    std::string id_word;
    // at_end is tested first because front() on an empty rest is undefined. A leading quote
    // decides the form: quoted text ends at its closing quote, unquoted text runs to the end of
    // the line.
    if (!line.words.at_end() && line.words.rest().front() == '"') {
        wire::Result<ScriptWord, std::string> word = line.words.next_word();
        if (!word) {
            return wire::failure(word.error());
        }
        result.text = word->text;
        if (!line.words.at_end()) {
            wire::Result<ScriptWord, std::string> after = line.words.next_word();
            if (!after) {
                return wire::failure(after.error());
            }
            // A quoted "id=7" after the text is refused instead of being read as an id; only the
            // bare word counts.
            if (after->quoted || !after->text.starts_with("id=")) {
                return wire::failure("unexpected " + tool::in_quotes(after->text) + " after " +
                                     line.name + "'s text");
            }
            id_word = after->text;
        }
        if (auto extra = nothing_more(line); !extra) {
            return wire::failure(extra.error());
        }
    } else {
        std::string_view rest = line.words.rest();
        std::size_t last = rest.size();
        // Walks back to the start of the last word. For "Ann Lee id=7", last stops at 8, so the id
        // word is "id=7", and the blank before it is then trimmed to leave "Ann Lee".
        while (last > 0 && !is_blank(rest[last - 1])) {
            --last;
        }
        if (rest.substr(last).starts_with("id=")) {
            id_word = std::string(rest.substr(last));
            rest = rest.substr(0, last);
            while (!rest.empty() && is_blank(rest.back())) {
                rest.remove_suffix(1);
            }
        }
        result.text = std::string(rest);
    }
    // Also catches a line that holds only id=7, where taking the id word off leaves no text, and
    // an empty pair of quotes.
    if (result.text.empty()) {
        return wire::failure(missing);
    }
    if (!id_word.empty()) {
        wire::Result<std::uint32_t, std::string> id = id_value(id_word);
        if (!id) {
            return wire::failure(id.error());
        }
        result.id = *id;
    }
    // Checked now so that a text the store would refuse stops the script before it runs.
    try {
        // Called only for the exception it may throw; the encoded result is not used, and the
        // action keeps the text as UTF-8.
        center::encode_cp437(result.text, field, max_chars);
    } catch (const center::CenterError& refused) {
        return wire::failure(refused.what());
    }
    return result;
}

wire::Result<std::filesystem::path, std::string> path_word(ActionLine& line,
                                                           const std::string& missing) {
    wire::Result<std::string, std::string> word = required_word(line, missing);
    if (!word) {
        return wire::failure(word.error());
    }
    // An empty quoted word must stop here, since joining it to the folder would give the folder
    // itself as the path.
    if (word->empty()) {
        return wire::failure(missing);
    }
    std::error_code error;
    // The / operator drops line.folder when the word is an absolute path, so such paths stand as
    // written.
    const std::filesystem::path resolved = std::filesystem::absolute(line.folder / *word, error);
    if (error) {
        return wire::failure("cannot resolve " + tool::in_quotes(*word) + ": " + error.message());
    }
    // Folds "." and ".." by the text alone, without looking at the disk, so the file need not
    // exist yet: "/s/a/../b" becomes "/s/b".
    return resolved.lexically_normal();
}

// --- one reader per action ------------------------------------------------------------------

wire::Result<ScriptArguments, std::string> read_mail(ActionLine& line) {
    wire::Result<TextAndId, std::string> sender =
        text_and_id(line, "mail needs a sender", "sender name", center::SENDER_MAX_CHARS);
    if (!sender) {
        return wire::failure(sender.error());
    }
    return ScriptArguments{MailAction{sender->text, sender->id}};
}

wire::Result<ScriptArguments, std::string> read_notice(ActionLine& line) {
    wire::Result<TextAndId, std::string> notice =
        text_and_id(line, "notice needs a text", "notice text", center::NOTICE_TEXT_MAX_CHARS);
    if (!notice) {
        return wire::failure(notice.error());
    }
    return ScriptArguments{NoticeAction{notice->text, notice->id}};
}

wire::Result<ScriptArguments, std::string> read_copy(ActionLine& line) {
    // Shared by both path_word calls, so a line with only one path gets the same message as one
    // with none.
    const std::string missing = "copy needs a source and a destination";
    wire::Result<std::filesystem::path, std::string> source = path_word(line, missing);
    if (!source) {
        return wire::failure(source.error());
    }
    wire::Result<std::filesystem::path, std::string> destination = path_word(line, missing);
    if (!destination) {
        return wire::failure(destination.error());
    }
    if (auto extra = nothing_more(line); !extra) {
        return wire::failure(extra.error());
    }
    return ScriptArguments{CopyAction{*source, *destination}};
}

wire::Result<ScriptArguments, std::string> read_remove(ActionLine& line) {
    wire::Result<std::filesystem::path, std::string> destination =
        path_word(line, "remove needs a path");
    if (!destination) {
        return wire::failure(destination.error());
    }
    if (auto extra = nothing_more(line); !extra) {
        return wire::failure(extra.error());
    }
    return ScriptArguments{RemoveAction{*destination}};
}

// The actions that take one number and nothing else.
template <class Action, class Field, std::uint64_t MAX>
wire::Result<ScriptArguments, std::string> read_number_action(ActionLine& line) {
    // MAX must fit in Field, or the cast below would cut the number silently. The table pairs
    // std::uint8_t with BYTE_MAX and std::uint32_t with ID_MAX.
    wire::Result<std::uint64_t, std::string> number = number_word(line, line.name, 0, MAX);
    if (!number) {
        return wire::failure(number.error());
    }
    if (auto extra = nothing_more(line); !extra) {
        return wire::failure(extra.error());
    }
    return ScriptArguments{Action{static_cast<Field>(*number)}};
}

// Shared by dos-busy and disk-busy, which differ only in the type that carries the cycle count.
template <class Action>
wire::Result<ScriptArguments, std::string> read_busy_action(ActionLine& line) {
    wire::Result<std::uint64_t, std::string> cycles = duration_word(line);
    if (!cycles) {
        return wire::failure(cycles.error());
    }
    if (auto extra = nothing_more(line); !extra) {
        return wire::failure(extra.error());
    }
    return ScriptArguments{Action{*cycles}};
}

// For actions without arguments: the type alone says what happens, so a word after the name is
// refused.
template <class Action>
wire::Result<ScriptArguments, std::string> read_bare_action(ActionLine& line) {
    if (auto extra = nothing_more(line); !extra) {
        return wire::failure(extra.error());
    }
    return ScriptArguments{Action{}};
}

wire::Result<char, std::string> drive_letter(ActionLine& line) {
    const std::string needs = line.name + " needs a drive letter, such as F";
    wire::Result<std::string, std::string> word = required_word(line, needs);
    if (!word) {
        return wire::failure(word.error());
    }
    const std::string& text = *word;
    const bool letter =
        !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    // Takes one letter, or a letter and a colon: "f" and "F:" pass, while "F:\" with its three
    // characters and "FG" do not.
    if (!letter || text.size() > 2 || (text.size() == 2 && text[1] != ':')) {
        return wire::failure(needs + ", not " + tool::in_quotes(text));
    }
    // Clearing bit 0x20 maps 'f' (0x66) to 'F' (0x46) and leaves capitals alone. This holds only
    // for letters, which the check above ensures.
    return static_cast<char>(text[0] & ~0x20); // upper case
}

wire::Result<ScriptArguments, std::string> read_fault(ActionLine& line) {
    const std::string needs = "fault needs 'open' or 'critical'";
    wire::Result<std::string, std::string> kind = required_word(line, needs);
    if (!kind) {
        return wire::failure(kind.error());
    }
    if (*kind != "open" && *kind != "critical") {
        return wire::failure(needs + ", not " + tool::in_quotes(*kind));
    }
    // From here the name is "fault open" or "fault critical"; drive_letter builds its message from
    // it, and parse_action stores it as the action's name.
    line.name += " " + *kind;
    if (*kind == "open") {
        wire::Result<std::uint64_t, std::string> error =
            number_word(line, "fault open", 1, DOS_ERROR_MAX);
        if (!error) {
            return wire::failure(error.error());
        }
        wire::Result<std::uint32_t, std::string> count = optional_count(line);
        if (!count) {
            return wire::failure(count.error());
        }
        return ScriptArguments{FaultOpenAction{static_cast<std::uint16_t>(*error), *count}};
    }
    wire::Result<char, std::string> drive = drive_letter(line);
    if (!drive) {
        return wire::failure(drive.error());
    }
    wire::Result<std::uint32_t, std::string> count = optional_count(line);
    if (!count) {
        return wire::failure(count.error());
    }
    return ScriptArguments{FaultCriticalAction{*drive, *count}};
}

wire::Result<ScriptArguments, std::string> read_file_action(ActionLine& line) {
    if (line.words.at_end()) {
        return wire::failure("read needs a DOS path, such as F:\\MAILBOX\\NEWS.TXT");
    }
    wire::Result<ScriptWord, std::string> word = line.words.next_word();
    if (!word) {
        return wire::failure(word.error());
    }
    if (auto extra = nothing_more(line); !extra) {
        return wire::failure(extra.error());
    }
    // Checks the word after its escapes are decoded, so an escape cannot bring in a control code
    // either. The casts matter where char is signed: bytes from 0x80 up would be negative there.
    for (char c : word->text) {
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
            return wire::failure("read takes a DOS path of printable ASCII");
        }
    }
    return ScriptArguments{ReadAction{word->text}};
}

wire::Result<ScriptArguments, std::string> read_key(ActionLine& line) {
    const std::string missing = "key needs a text";
    if (line.words.at_end()) {
        return wire::failure(missing);
    }
    // Checked on the line as written: escapes are ASCII there, while a character typed as
    // UTF-8 would reach the keyboard as several unrelated codes.
    for (char c : line.words.rest()) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return wire::failure("key text must be ASCII; write other codes as \\xHH in quotes");
        }
    }
    std::string keys;
    // Only the quoted form decodes escapes. Unquoted, the rest of the line is typed as it stands,
    // so \r there gives a backslash and an r. A quoted \xHH may give a code above 0x7F, because
    // the ASCII check saw only the escape.
    if (line.words.rest().front() == '"') {
        wire::Result<ScriptWord, std::string> word = line.words.next_word();
        if (!word) {
            return wire::failure(word.error());
        }
        keys = word->text;
        if (auto extra = nothing_more(line); !extra) {
            return wire::failure(extra.error());
        }
    } else {
        keys = std::string(line.words.rest());
    }
    if (keys.empty()) {
        return wire::failure(missing);
    }
    return ScriptArguments{KeyAction{keys}};
}

// One row of the table that drives both parsing and help. The rows are filled by position, so the
// order of the fields matters.
struct ActionKind {
    std::string_view name;
    // Called with the line standing just after the name; it must take the arguments and may
    // lengthen line.name.
    ActionReader read;
    // What --help says of it: the arguments after the name, and what the action does.
    std::string_view arguments;
    std::string_view meaning;
    // Set for an action that only one watcher has: the other refuses it.
    std::optional<WatcherKind> only_for = std::nullopt;
};

// Searched from the top by exact name, so of two rows with one name the first would win. The order
// here is also the order of the help. The size must match the rows: a larger one leaves an empty
// row, which the static_assert below rejects.
constexpr std::array<ActionKind, 17> ACTION_KINDS = {{
    {"mail", read_mail, "SENDER [id=N]", "the mailbox store posts a mail from SENDER"},
    {"notice", read_notice, "TEXT [id=N]", "the mailbox store replaces the new-user notice"},
    {"copy", read_copy, "SRC DST", "the host file SRC replaces DST, as the mail center would"},
    {"remove", read_remove, "DST", "the host file DST is removed"},
    {"flags", read_number_action<FlagsAction, std::uint8_t, BYTE_MAX>, "N",
     "written into the resident copy's launch block, 0..255"},
    {"seen-mail", read_number_action<SeenMailAction, std::uint32_t, ID_MAX>, "N",
     "the launch block's seen mail id, 0..4294967295"},
    {"seen-notice", read_number_action<SeenNoticeAction, std::uint32_t, ID_MAX>, "N",
     "the launch block's seen notice id, 0..4294967295"},
    {"fault", read_fault, "open ERR [count=N] | critical DRIVE [count=N]",
     "the next N opens fail with DOS error ERR; the next N file calls on DRIVE meet a "
     "critical error"},
    {"dos-busy", read_busy_action<DosBusyAction>, "DURATION",
     "the foreground keeps DOS busy that long (the run still ends at --run)"},
    {"disk-busy", read_busy_action<DiskBusyAction>, "DURATION",
     "the foreground keeps the disk BIOS busy that long (the run still ends at --run)"},
    {"read", read_file_action, "DOSPATH", "the foreground reads the file through DOS"},
    {"key", read_key, "TEXT",
     "the user types TEXT (ASCII; in quotes \\r is Enter, \\xHH any code, \\\" and \\\\)"},
    {"hook", read_number_action<HookAction, std::uint8_t, BYTE_MAX>, "VECTOR",
     "another resident program hooks VECTOR (0..255) after the watcher"},
    {"unload", read_bare_action<UnloadAction>, "", "the launcher asks the resident copy to unload"},
    {"quit", read_bare_action<QuitAction>, "", "the run ends"},
    {"center", read_center_action,
     "refuse-version open|begin [count=N] | status begin|query|notice|mail STATUS [count=N] | "
     "silent DURATION | away DURATION | drop-next | repeat-next | probe VALUE",
     "the mail center's server misbehaves (rizor tlkwatch only)", WatcherKind::tlkwatch},
    {"net", read_net_action,
     "loss|dup|reorder|corrupt P|next=N | delay DURATION | partition on|off",
     "the in-process segment's faults (rizor tlkwatch only)", WatcherKind::tlkwatch},
}};

// Every action has its help: an action added without it would be missing from --help.
constexpr bool every_action_told() {
    // The arguments text is not checked, because unload and quit rightly have none.
    for (const ActionKind& kind : ACTION_KINDS) {
        if (kind.name.empty() || kind.meaning.empty()) {
            return false;
        }
    }
    return true;
}
static_assert(every_action_told());

// The time of a line: `word` since boot, or after `previous` when it starts with '+'.
wire::Result<std::uint64_t, std::string> action_time(std::string_view word,
                                                     std::uint64_t previous) {
    if (!word.starts_with('+')) {
        wire::Result<std::uint64_t, std::string> at = parse_duration(word);
        // An equal time is accepted, so several actions may share a moment and keep the order they
        // are written in. When parse_duration fails, the test is skipped and its error is returned
        // below.
        if (at && *at < previous) {
            return wire::failure("time goes backwards: " + tool::in_quotes(word) +
                                 " is before the previous action's time");
        }
        return at;
    }
    if (word.size() == 1) {
        return wire::failure("'+' needs a duration right after it, as in +5s");
    }
    wire::Result<std::uint64_t, std::string> after = parse_duration(word.substr(1));
    if (!after) {
        return wire::failure("after '+', " + after.error());
    }
    // Compares against the room left, because the sum itself would wrap round: with previous at
    // 10, anything above the maximum minus 10 is refused.
    if (*after > std::numeric_limits<std::uint64_t>::max() - previous) {
        return wire::failure(tool::in_quotes(word) + " is too long a time");
    }
    // For the first action previous is 0, so "+5s" then means five seconds after boot.
    return previous + *after;
}

// One line that is neither blank nor a comment.
wire::Result<ScriptAction, std::string> parse_action(std::string_view text, int number,
                                                     std::uint64_t previous,
                                                     const std::filesystem::path& folder,
                                                     WatcherKind watcher) {
    ScriptLine words(text);
    wire::Result<ScriptWord, std::string> time_word = words.next_word();
    if (!time_word) {
        return wire::failure(time_word.error());
    }
    wire::Result<std::uint64_t, std::string> at = action_time(time_word->text, previous);
    if (!at) {
        return wire::failure(at.error());
    }
    ScriptAction action;
    action.at_cycles = *at;
    action.line = number;
    // Taken before the name is read, so the text holds the name and its arguments as written.
    action.text = std::string(words.rest());
    if (words.at_end()) {
        return wire::failure("no action after the time");
    }
    wire::Result<ScriptWord, std::string> name = words.next_word();
    if (!name) {
        return wire::failure(name.error());
    }
    for (const ActionKind& kind : ACTION_KINDS) {
        if (name->text == kind.name) {
            // Tested before the arguments are read, so an action of the other watcher gets this
            // message even if its arguments are wrong too.
            if (kind.only_for && *kind.only_for != watcher) {
                return wire::failure(tool::in_quotes(kind.name) + " is an action of " +
                                     command_of(*kind.only_for) + " only");
            }
            // The words already stand past the name. The name starts as the table's and may grow
            // while the reader runs.
            ActionLine line{words, std::string(kind.name), folder};
            wire::Result<ScriptArguments, std::string> arguments = kind.read(line);
            if (!arguments) {
                return wire::failure(arguments.error());
            }
            // Copied after the reader has run, to pick up names such as "fault open" or "net loss"
            // instead of the bare first word.
            action.action = line.name;
            action.arguments = *arguments;
            return action;
        }
    }
    return wire::failure("unknown action " + tool::in_quotes(name->text));
}

} // namespace

wire::Result<Script, std::string>
parse_script(std::string_view text, const std::filesystem::path& folder, WatcherKind watcher) {
    Script script;
    // The time of the last action parsed. Skipped lines leave it alone, so "+1s" after a comment
    // counts from the action before the comment.
    std::uint64_t previous = 0;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a newline, end is npos and substr takes all that is left, so a last line needs
        // no line ending.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so the numbers match those an editor
        // shows.
        ++number;
        // Scripts with CRLF line ends work too; a carriage return left in place could end up in an
        // unquoted text.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // The ScriptLine is gone after this statement, so content relies on rest() viewing the
        // script's own characters.
        const std::string_view content = ScriptLine(without_comment(line)).rest();
        if (content.empty()) {
            continue;
        }
        wire::Result<ScriptAction, std::string> action =
            parse_action(content, number, previous, folder, watcher);
        if (!action) {
            return wire::failure("line " + std::to_string(number) + ": " + action.error());
        }
        // Read before the move on the next line takes the action's contents.
        previous = action->at_cycles;
        script.push_back(std::move(action).value());
    }
    return script;
}

wire::Result<Script, std::string> read_script(const std::filesystem::path& file,
                                              WatcherKind watcher) {
    std::error_code ignored;
    // Some platforms open a folder as a stream without an error, hence the separate test. If the
    // test itself fails it gives false, and opening the file then decides.
    if (std::filesystem::is_directory(file, ignored)) {
        return wire::failure("cannot read the script " + tool::in_quotes(file.string()) +
                             ": it is a folder");
    }
    // Binary mode leaves the bytes as they are; parse_script handles the carriage returns itself.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return wire::failure("cannot read the script " + tool::in_quotes(file.string()) + ": " +
                             std::generic_category().message(errno));
    }
    std::ostringstream text;
    // An empty file sets failbit on text only, and parse_script then gets an empty string and
    // returns a script with no actions.
    text << in.rdbuf();
    if (in.bad()) {
        return wire::failure("cannot read the script " + tool::in_quotes(file.string()));
    }
    // A bare name such as "run.txt" has an empty parent path; "." makes its relative paths resolve
    // against the current folder.
    std::filesystem::path folder = file.parent_path();
    return parse_script(text.str(), folder.empty() ? std::filesystem::path(".") : folder, watcher);
}

std::vector<ScriptActionHelp> script_action_help(WatcherKind watcher) {
    std::vector<ScriptActionHelp> actions;
    for (const ActionKind& kind : ACTION_KINDS) {
        // The same condition as in parse_action, so the help lists just the names the parser
        // accepts for this watcher.
        if (!kind.only_for || *kind.only_for == watcher) {
            actions.push_back(
                {std::string(kind.name), std::string(kind.arguments), std::string(kind.meaning)});
        }
    }
    return actions;
}

} // namespace rizor
