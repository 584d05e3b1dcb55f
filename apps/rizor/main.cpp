// rizor, the launcher's stand-in as a tool for people: it boots a virtual PC with DOS and the
// user's program, starts a watcher with a launch block, and runs it live on the terminal or
// headless for scripts and tests.
//
//   rizor shrwatch [options]   SHRWATCH as the options and a script say
//   rizor tlkwatch [options]   TLKWATCH with the AppleTalk driver and the mail center's server
//   rizor demo [options]       both watchers in turn, each with a mail and a new-user notice,
//                              nothing to set up
//
// Exit statuses: apps/tool/exit_status.h, the table of every tool.

#include "apps/rizor/demo_command.h"
#include "apps/rizor/exit_status.h"
#include "apps/rizor/help_text.h"
#include "apps/rizor/options/command_line.h"
#include "apps/rizor/options/tlkwatch_options.h"
#include "apps/rizor/watcher_command.h"
#include "apps/tool/bash_completion.h"
#include "apps/tool/help_section.h"
#include "apps/tool/standard_output.h"
#include "apps/tool/version.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

int run_tool(int argc, char** argv) {
    CLI::App app{"rizor: a virtual PC with DOS, the user's program and a mail watcher"};
    app.set_version_flag("--version", tool::version_line("rizor"), "the version of this tool");
    app.require_subcommand(1);
    app.footer(rizor::help_footer(std::nullopt));
    rizor::ShrwatchArguments shrwatch_arguments;
    CLI::App* shrwatch = app.add_subcommand(
        "shrwatch", "start SHRWATCH through the launcher in a virtual PC and run it");
    rizor::add_shrwatch_options(*shrwatch, shrwatch_arguments);
    shrwatch->footer(rizor::help_footer(rizor::WatcherKind::shrwatch));
    rizor::TlkwatchArguments tlkwatch_arguments;
    CLI::App* tlkwatch = app.add_subcommand(
        "tlkwatch", "start TLKWATCH through the launcher in a virtual PC on an AppleTalk network "
                    "with the mail center's server, and run it");
    rizor::add_tlkwatch_options(*tlkwatch, tlkwatch_arguments);
    tlkwatch->footer(rizor::help_footer(rizor::WatcherKind::tlkwatch));
    rizor::DemoArguments demo_arguments;
    CLI::App* demo = app.add_subcommand(
        "demo", "both watchers in turn, each with a mail and a new-user notice arriving, nothing "
                "to set up");
    rizor::add_demo_options(*demo, demo_arguments);
    demo->footer(rizor::help_footer(std::nullopt));
    // The pages every command shares, kept out of each command's --help.
    if (argc >= 2 && std::string_view(argv[1]) == "help") {
        const std::optional<std::string> page =
            argc == 3 ? rizor::help_page(argv[2]) : std::optional<std::string>{};
        if (!page) {
            std::cerr << "rizor: "
                      << (argc == 3 ? "no help page '" + std::string(argv[2]) + "'; " : "")
                      << rizor::help_topics();
            return rizor::EXIT_BAD_USAGE;
        }
        std::cout << *page;
        return rizor::EXIT_CLEAN;
    }
    // CLI11 would only say that a subcommand is required; name the word it did not know.
    const std::string unknown =
        tool::unknown_command(argc, argv, {"shrwatch", "tlkwatch", "demo", "help"});
    if (!unknown.empty()) {
        std::cerr << "rizor: " << unknown << "\n";
        return rizor::EXIT_BAD_USAGE;
    }
    if (argc == 2 && argv[1] == tool::BASH_COMPLETION_OPTION) {
        std::cout << tool::bash_completion(app, "rizor", {"help"});
        return 0;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? rizor::EXIT_CLEAN : rizor::EXIT_BAD_USAGE;
    }
    if (demo->parsed()) {
        return rizor::run_demo(demo_arguments);
    }
    const wire::Result<rizor::RunOptions, std::string> options =
        shrwatch->parsed() ? rizor::shrwatch_run_options(shrwatch_arguments)
                           : rizor::tlkwatch_run_options(tlkwatch_arguments);
    if (!options) {
        std::cerr << "rizor: " << options.error() << "\n";
        return rizor::EXIT_BAD_USAGE;
    }
    return rizor::run_watcher(*options);
}

} // namespace

int main(int argc, char** argv) {
    return tool::checked_exit("rizor", run_tool(argc, argv));
}
