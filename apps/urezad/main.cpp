// urezad, the mail center's tool: puts mail and new-user notices into a user's mailbox files
// on a host folder that stands for the network drive, and shows what those files hold; serve
// answers TLKWATCH from the same files over AppleTalk (serve_command.h).
// One function adds each subcommand and one runs it.
//
// Exit statuses: apps/tool/exit_status.h (2 for bad usage or input that cannot be stored, 1 when
// a file or, for serve, the network cannot be used, 4 when a mailbox file is too damaged for
// the store to build on).

#include "apps/tool/bash_completion.h"
#include "apps/tool/cp437_argument.h"
#include "apps/tool/exit_status.h"
#include "apps/tool/help_section.h"
#include "apps/tool/number.h"
#include "apps/tool/standard_output.h"
#include "apps/tool/version.h"
#include "apps/urezad/serve_command.h"
#include "center/center_error.h"
#include "center/mailbox_path.h"
#include "center/mailbox_repair.h"
#include "center/mailbox_report.h"
#include "center/mailbox_store.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A file or network that cannot be used shares its status with output that cannot be written, so a
// script cannot tell the two apart by the status alone.
constexpr int EXIT_IO_FAILURE = tool::EXIT_OUTPUT_FAILED;
constexpr int EXIT_BAD_INPUT = tool::EXIT_BAD_INPUT;
constexpr int EXIT_DAMAGED = tool::EXIT_MAILBOX_DAMAGED;

// What a person does about a damaged mailbox, after the message that names the damage.
constexpr const char* REPAIR_HINT = "urezad repair rebuilds the mailbox from what can be read";

// CLI11 writes these strings while it parses. The mailbox keeps its default unless --mailbox is
// given; the root has no default, and add_mailbox_options makes it required.
struct MailboxOptions {
    std::string root;
    std::string mailbox{center::DEFAULT_MAILBOX_PATH};
};

// The id stays text so that an empty string can mean "not given"; id_from turns it into a number
// only when the command runs. The subject may be left out and is then empty.
struct PostOptions {
    MailboxOptions mailbox;
    std::string sender;
    std::string id;
    std::string subject;
};

// As in PostOptions, the id is converted after parsing, so a bad one is reported as a CenterError
// and not as a parse error of CLI11.
struct NoticeOptions {
    MailboxOptions mailbox;
    std::string text;
    std::string id;
};

// A parsed subcommand and what to do when it was the one given.
struct Command {
    // Owned by the CLI::App it was added to, so a Command must not be used after that app is gone.
    CLI::App* app = nullptr;
    std::function<int()> run; // gives the exit status
};

// CLI11 keeps references to the strings in options and fills them during parse, not here. The
// struct must therefore outlive the parse, which is why the callers hold it in a shared_ptr.
void add_mailbox_options(CLI::App& command, MailboxOptions& options) {
    command.add_option("--root", options.root, "host folder that stands for the mailbox's drive")
        ->required()
        ->type_name("DIR");
    // capture_default_str takes the value the string holds at this moment for the help text, so
    // the default must already be in place.
    command
        .add_option("--mailbox", options.mailbox,
                    "DOS mailbox path, exactly 23 characters: the directory holding SYSALRT.DAT "
                    "(10 characters), then \\ and the user's directory")
        ->capture_default_str()
        ->type_name("PATH");
}

// Like the mailbox options, id is bound by reference and must live until the parse is over; `what`
// only goes into the help text.
void add_id_option(CLI::App& command, std::string& id, const std::string& what) {
    command.add_option("--id", id, what + " id, decimal or 0x-hex (default: the current one + 1)")
        ->type_name("N");
}

// Gives nothing for empty text, which leaves the choice of id to the store. With text "0x10" the
// result is 16; 4294967296 is one above the limit and is refused.
std::optional<std::uint32_t> id_from(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // Ids are read as rizor reads the numbers of its options and scripts.
    const wire::Result<std::uint64_t, std::string> id = tool::parse_number(text, UINT32_MAX);
    if (!id) {
        throw center::CenterError(center::ErrorKind::bad_input,
                                  "--id \"" + text +
                                      "\" is not a 32-bit number (decimal, or hex after 0x)");
    }
    // The cast loses nothing, because UINT32_MAX was the limit given to the parser.
    return static_cast<std::uint32_t>(*id);
}

// An empty --root would stand for the folder the tool runs in, which nobody means.
void check_root(const std::string& root) {
    // required() only makes sure that the option was given; an empty value passes the parser and
    // has to be caught here.
    if (root.empty()) {
        throw center::CenterError(center::ErrorKind::bad_input,
                                  "--root: needs a folder, not an empty name");
    }
}

// Every command but create works on a drive folder that is there already.
void check_root_exists(const std::string& root) {
    // Goes first so that an empty name gets its own message instead of being reported as a folder
    // that does not exist.
    check_root(root);
    std::error_code error;
    // With an error_code, exists gives false instead of throwing when the path cannot be examined,
    // so that case is refused with the same message.
    if (!std::filesystem::exists(root, error)) {
        throw center::CenterError(center::ErrorKind::bad_input,
                                  "--root: the folder " + root +
                                      " does not exist (urezad create "
                                      "makes it)");
    }
}

// The damage a file of the mailbox shows, one line each, for create to warn of what it kept.
std::vector<std::string> damage_of(const center::MailboxReport& report) {
    // The lines come in a fixed order: the problems of the messages, index and notice files, then
    // those of single index entries. An empty result means that the report shows no damage, which
    // run_show relies on.
    std::vector<std::string> damage;
    // The list holds pointers into the report, so no file report is copied; the report outlives
    // the loop.
    for (const center::FileReport* file :
         {&report.messages.file, &report.index.file, &report.notice.file}) {
        for (const std::string& problem : file->problems) {
            damage.push_back(file->host_path.filename().string() + ": " + problem);
        }
    }
    // Problems of single entries are kept apart from those of the index file as a whole, so they
    // need a pass of their own, and the entry number goes into the line.
    for (const center::IndexEntryReport& entry : report.index.entries) {
        for (const std::string& problem : entry.problems) {
            damage.push_back(std::string(center::INDEX_FILE_NAME) + " entry " +
                             std::to_string(entry.number) + ": " + problem);
        }
    }
    return damage;
}

// Checks the root again although the callers have done so, so that no store is opened on an empty
// name. A mailbox path that does not fit is blamed on --mailbox by the name passed along.
center::MailboxStore open_store(const MailboxOptions& options) {
    check_root(options.root);
    return center::MailboxStore(options.root, tool::cp437_argument(options.mailbox, "--mailbox"));
}

// Makes the folder, then the store's files, then reports. Damage in files that were there already
// only brings warnings: the command still ends with EXIT_DONE.
void run_create(const MailboxOptions& options) {
    // The folder that stands for the drive is made too: a new drive starts empty. The other
    // commands want the mailbox to be there already.
    check_root(options.root);
    // The error_code form turns a failure into a CenterError that names the folder. A folder that
    // exists already is not an error, so create can be run again.
    std::error_code failed;
    std::filesystem::create_directories(options.root, failed);
    if (failed)
        throw center::CenterError(center::ErrorKind::io, "cannot make the drive folder " +
                                                             options.root + ": " +
                                                             failed.message());
    auto store = open_store(options);
    // Each flag in the result is true for a file written now and false for one that was there
    // before; the message below is built from them.
    center::CreatedFiles created = store.create();
    std::string wrote;
    std::string kept;
    // Puts each name into one of two comma-separated lists. If only the first file is new, wrote
    // holds that name and kept holds the other two, joined by ", "; a list that stays empty is
    // left out of the message.
    auto note = [&](bool made, std::string_view name) {
        std::string& list = made ? wrote : kept;
        list += (list.empty() ? "" : ", ") + std::string(name);
    };
    note(created.messages_file, center::MESSAGES_FILE_NAME);
    note(created.index_file, center::INDEX_FILE_NAME);
    note(created.alert_file, center::ALERT_FILE_NAME);
    std::cout << "created mailbox " << store.mailbox_path().text << " in " << options.root;
    std::cout << (wrote.empty() ? "" : "; wrote " + wrote);
    std::cout << (kept.empty() ? "" : "; kept existing " + kept) << "\n";
    // What was kept is as it was: a damaged file stays damaged, and the watchers will say so.
    for (const std::string& damage : damage_of(center::read_mailbox_report(store))) {
        // Goes to standard error, apart from the result on standard output.
        std::cerr << "urezad: warning: kept a damaged file: " << damage << "\n";
    }
}

void run_post(const PostOptions& options) {
    // As a script's mail action: a mail has a sender.
    if (options.sender.empty()) {
        // The parser insists on --sender but lets an empty value through, so it is refused before
        // the store is opened.
        throw center::CenterError(center::ErrorKind::bad_input, "--sender: mail needs a sender");
    }
    check_root_exists(options.mailbox.root);
    auto store = open_store(options.mailbox);
    // id_from runs while the argument is being built, so a bad --id throws before post_mail is
    // entered and nothing is posted.
    center::PostedMail posted =
        store.post_mail({options.sender, id_from(options.id), options.subject});
    // Prints the id the store gives back, not the one typed: without --id only the store knows it.
    std::cout << "posted mail " << posted.mail_id << " from " << options.sender << "\n";
}

// Works in the order of run_post: root, store, id, then the post itself. A bad id throws before
// the notice is replaced.
void run_notice(const NoticeOptions& options) {
    check_root_exists(options.mailbox.root);
    auto store = open_store(options.mailbox);
    std::uint32_t id = store.post_notice(options.text, id_from(options.id));
    std::cout << "posted notice " << id << ": " << options.text << "\n";
}

// Damage that the report lists is part of the answer here, not a failure: the command prints it
// and still ends with EXIT_DONE.
void run_show(const MailboxOptions& options) {
    check_root_exists(options.root);
    auto store = open_store(options);
    const center::MailboxReport report = center::read_mailbox_report(store);
    std::cout << center::format_mailbox_report(report);
    // Only whether there is any damage matters here; the report printed above has the details.
    if (!damage_of(report).empty()) {
        std::cout << "The mailbox is damaged (the lines marked !); " << REPAIR_HINT << "\n";
    }
}

// repair_mailbox does the whole repair before the first line is printed; everything after it only
// puts the result into words.
void run_repair(const MailboxOptions& options) {
    check_root_exists(options.root);
    auto store = open_store(options);
    const center::MailboxRepair repair = center::repair_mailbox(store);
    const std::string mailbox = store.mailbox_path().text + " in " + options.root;
    // A mailbox without damage ends here, also with EXIT_DONE, so running repair twice is no
    // error.
    if (repair.whole()) {
        std::cout << "mailbox " << mailbox << " is whole: nothing to repair\n";
        return;
    }
    std::cout << "repaired mailbox " << mailbox << "\n";
    for (const std::string& damage : repair.damage) {
        std::cout << "  damaged " << damage << "\n";
    }
    for (const center::DroppedMail& mail : repair.dropped) {
        std::cout << "  dropped mail " << mail.index_entry.mail_id << " ("
                  << center::INDEX_FILE_NAME << " entry " << mail.entry << "): " << mail.why
                  << "\n";
    }
    // The newest id can belong to a mail that was dropped. With mails 4 and 5 kept and newest id 7
    // this is false; with newest id 5 it is true. If nothing was kept, any_of gives false.
    const bool newest_kept =
        std::any_of(repair.kept.begin(), repair.kept.end(), [&](const center::IndexEntry& kept) {
            return kept.mail_id == repair.newest_mail_id;
        });
    // An id of 0 is taken as naming no mail, so there is nothing to explain in that case.
    if (!newest_kept && repair.newest_mail_id != 0) {
        std::cout << "  the header still names mail " << repair.newest_mail_id
                  << ", which a watcher will not find; the next post follows it\n";
    }
    // These entries lie beyond what the file holds, so there is no id to list for them, only their
    // number.
    if (repair.entries_not_held != 0) {
        std::cout << "  dropped " << repair.entries_not_held
                  << (repair.entries_not_held == 1 ? " entry" : " entries")
                  << " that the count takes in but the file does not hold\n";
    }
    // The separator goes in front of every name but the first, so two names read as "A, B".
    std::string rewritten;
    for (const std::string& name : repair.rewritten) {
        rewritten += (rewritten.empty() ? "" : ", ") + name;
    }
    // Only a count of 1 takes the singular: "0 mails", "1 mail", "2 mails".
    std::cout << "  rewrote " << rewritten << "; kept " << repair.kept.size()
              << (repair.kept.size() == 1 ? " mail" : " mails") << ", newest mail id "
              << repair.newest_mail_id << ", notice id " << repair.notice_id << "\n";
}

// The lambda holds the shared_ptr by value, so the options live on after this function returns:
// the parse fills them later, and run reads them after that. The other add functions work the same
// way.
Command add_create(CLI::App& app) {
    auto options = std::make_shared<MailboxOptions>();
    CLI::App* command =
        app.add_subcommand("create", "make the mailbox directories and any missing files");
    add_mailbox_options(*command, *options);
    return {command, [options] {
                run_create(*options);
                // Failures leave run_create as exceptions, which run_tool turns into a status, so
                // getting here means success.
                return tool::EXIT_DONE;
            }};
}

// The lengths in the help text are not enforced by the parser; the strings go to run_post as
// typed.
Command add_post(CLI::App& app) {
    auto options = std::make_shared<PostOptions>();
    CLI::App* command = app.add_subcommand("post", "post a mail to the mailbox");
    add_mailbox_options(*command, options->mailbox);
    command->add_option("--sender", options->sender, "sender's name, at most 33 characters")
        ->required()
        ->type_name("NAME");
    add_id_option(*command, options->id, "mail");
    command->add_option("--subject", options->subject, "subject, at most 255 characters")
        ->type_name("TEXT");
    return {command, [options] {
                run_post(*options);
                return tool::EXIT_DONE;
            }};
}

// --text is required, while the id may be left out, as for post.
Command add_notice(CLI::App& app) {
    auto options = std::make_shared<NoticeOptions>();
    CLI::App* command = app.add_subcommand("notice", "replace the new-user notice");
    add_mailbox_options(*command, options->mailbox);
    command->add_option("--text", options->text, "notice text, at most 255 characters")
        ->required()
        ->type_name("TEXT");
    add_id_option(*command, options->id, "notice");
    return {command, [options] {
                run_notice(*options);
                return tool::EXIT_DONE;
            }};
}

Command add_show(CLI::App& app) {
    auto options = std::make_shared<MailboxOptions>();
    CLI::App* command = app.add_subcommand("show", "show what the three mailbox files hold");
    add_mailbox_options(*command, *options);
    return {command, [options] {
                run_show(*options);
                return tool::EXIT_DONE;
            }};
}

Command add_repair(CLI::App& app) {
    auto options = std::make_shared<MailboxOptions>();
    CLI::App* command = app.add_subcommand(
        "repair", "rebuild a damaged mailbox from what can be read, saying what it dropped");
    add_mailbox_options(*command, *options);
    return {command, [options] {
                run_repair(*options);
                return tool::EXIT_DONE;
            }};
}

// Unlike the other commands it has no --mailbox, because the mailbox follows from the id a client
// asks for. Its options stay text here, and run_serve checks them.
Command add_serve(CLI::App& app) {
    auto options = std::make_shared<urezad::ServeOptions>();
    CLI::App* command = app.add_subcommand(
        "serve", "answer TLKWATCH's sessions over AppleTalk (LocalTalk over UDP) from the "
                 "mailboxes under --root until Ctrl-C; mailbox id N is MAILBOX\\USER%04X.MBX");
    command->add_option("--root", options->root, "host folder that stands for the mailbox's drive")
        ->required()
        ->type_name("DIR");
    command
        ->add_option("--center-id", options->center_id,
                     "the center's id, 1 to 8 hex digits: its NBP name is the 8 digits:KelvoMC")
        ->capture_default_str()
        ->type_name("HEX");
    command->add_option("--zone", options->zone, "the zone it registers in")
        ->capture_default_str()
        ->type_name("NAME");
    // Has no default to show: left out, the string stays empty and the server gets no preferred
    // node.
    command->add_option("--node", options->node, "node number to try first (1..254)")
        ->type_name("N");
    command
        ->add_option("--ltoudp-if", options->interface_address,
                     "IPv4 address of the interface that joins the group and sends")
        ->type_name("ADDR");
    command->add_option("--pcap", options->pcap, "also record every frame into this pcap file")
        ->type_name("FILE");
    // Passes on the status of run_serve, which is not EXIT_DONE even after a normal stop: a server
    // ended by Ctrl-C gives EXIT_INTERRUPTED.
    return {command, [options] { return urezad::run_serve(*options); }};
}

} // namespace

namespace {

// Sets up the parser, deals with what must be answered before parsing, parses, and runs the one
// subcommand given. Errors of the commands are turned into messages and exit statuses here and
// nowhere else.
int run_tool(int argc, char** argv) {
    CLI::App app{"urezad: the mail center's mailbox store on a host folder"};
    app.set_version_flag("--version", tool::version_line("urezad"), "the version of this tool");
    // Exactly one, so the loop over the commands below cannot have two to choose from.
    app.require_subcommand(1);
    // urezad runs no virtual PC: no fault detector reports to it.
    app.footer(
        tool::exit_status_section({tool::EXIT_DONE, tool::EXIT_OUTPUT_FAILED, tool::EXIT_BAD_INPUT,
                                   tool::EXIT_MAILBOX_DAMAGED, tool::EXIT_INTERRUPTED}));
    // The subcommands must all be added before the completion script is made and the line is
    // parsed, since both work from app. The vector also keeps their options alive until the
    // command has run.
    std::vector<Command> commands = {add_create(app), add_post(app),   add_notice(app),
                                     add_show(app),   add_repair(app), add_serve(app)};
    // CLI11 would only say that a subcommand is required; name the word it did not know.
    const std::string unknown =
        tool::unknown_command(argc, argv, {"create", "post", "notice", "show", "repair", "serve"});
    // The names passed above must be kept in step with those in the add functions when a
    // subcommand is added or renamed.
    if (!unknown.empty()) {
        std::cerr << "urezad: " << unknown << "\n";
        return EXIT_BAD_INPUT;
    }
    // Answered before the parse, which would refuse a line without a subcommand, and only when it
    // is the sole argument.
    if (argc == 2 && argv[1] == tool::BASH_COMPLETION_OPTION) {
        std::cout << tool::bash_completion(app, "urezad", {});
        return 0;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 throws for --help and --version too; exit prints their text and gives 0. Its own
        // codes for real errors, such as 106 for a missing required option, all become
        // EXIT_BAD_INPUT.
        int status = app.exit(error);
        return status == 0 ? 0 : EXIT_BAD_INPUT;
    }
    try {
        for (const auto& command : commands) {
            if (command.app->parsed()) {
                return command.run();
            }
        }
    } catch (const center::CenterError& error) {
        std::cerr << "urezad: " << error.what() << "\n";
        // Each kind has its own status; io leaves the switch and takes the return below it. A new
        // ErrorKind without a case here would end as an I/O failure as well.
        switch (error.kind()) {
        case center::ErrorKind::bad_input:
            return EXIT_BAD_INPUT;
        case center::ErrorKind::damaged:
            // Only damage gets this second line, as it is the one kind of error that repair can
            // help with.
            std::cerr << "urezad: " << REPAIR_HINT << "\n";
            return EXIT_DAMAGED;
        case center::ErrorKind::io:
            break;
        }
        return EXIT_IO_FAILURE;
    } catch (const std::exception& error) {
        // Whatever else the libraries throw ends here, so no exception derived from std::exception
        // gets out of a command.
        std::cerr << "urezad: " << error.what() << "\n";
        return EXIT_IO_FAILURE;
    }
    // Only a fallback: a parse that succeeds has found a subcommand, and the loop has returned its
    // status.
    return 0;
}

} // namespace

// run_tool has returned before checked_exit is called, so the check comes after the last output of
// the command.
int main(int argc, char** argv) {
    return tool::checked_exit("urezad", run_tool(argc, argv));
}
