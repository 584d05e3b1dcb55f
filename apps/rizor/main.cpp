// rizor, the launcher's stand-in as a tool for people: it boots a virtual PC with DOS and the
// user's program, starts a watcher with a launch block, and runs it live on the terminal or
// headless for scripts and tests.
//
//   rizor shrwatch [options]   SHRWATCH as the options and a script say
//   rizor demo [options]       SHRWATCH with a mail and a new-user notice, nothing to set up
//
// Exit status: 0 after a clean run, 1 when the run did not end as it should (see
// exit_status.h), 2 for bad options or script, 3 when a fault detector reported anything.

#include "apps/rizor/command_line.h"
#include "apps/rizor/demo_command.h"
#include "apps/rizor/exit_status.h"
#include "apps/rizor/shrwatch_command.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"rizor: a virtual PC with DOS, the user's program and a mail watcher"};
    app.require_subcommand(1);
    rizor::ShrwatchArguments shrwatch_arguments;
    CLI::App* shrwatch = app.add_subcommand(
        "shrwatch", "start SHRWATCH through the launcher in a virtual PC and run it");
    rizor::add_shrwatch_options(*shrwatch, shrwatch_arguments);
    rizor::DemoArguments demo_arguments;
    CLI::App* demo = app.add_subcommand(
        "demo", "SHRWATCH with a mail and a new-user notice arriving, nothing to set up");
    rizor::add_demo_options(*demo, demo_arguments);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? rizor::EXIT_CLEAN : rizor::EXIT_BAD_USAGE;
    }
    const rizor::Parsed<rizor::RunOptions> options =
        shrwatch->parsed() ? rizor::shrwatch_run_options(shrwatch_arguments)
                           : rizor::demo_run_options(demo_arguments);
    if (!options) {
        std::cerr << "rizor: " << options.error() << "\n";
        return rizor::EXIT_BAD_USAGE;
    }
    return shrwatch->parsed() ? rizor::run_shrwatch(*options) : rizor::run_demo(*options);
}
