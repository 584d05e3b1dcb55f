// rizor's command line: the options of `rizor shrwatch` and `rizor demo`. CLI11 takes every
// value as text; rizor's own readers check it, so that a refusal names the option and says what
// would do, and the result is the RunOptions of the run.
#pragma once

#include "apps/rizor/parsed.h"
#include "apps/rizor/run_options.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace rizor {

struct ShrwatchArguments {
    const CLI::App* command = nullptr; // to tell an option left out from one given empty
    std::vector<std::string> mounts;
    std::string mailbox;
    std::string mailbox_bytes;
    std::string flags;
    std::string seen_mail;
    std::string seen_notice;
    std::string launch_marker;
    std::string dos_version;
    std::string free_paragraphs;
    bool low_memory = false;
    std::string adapter;
    std::string mode;
    std::string page;
    std::string clock;
    std::string run;
    std::string speed;
    bool headless = false;
    std::string trace;
    bool trace_dos = false;
    std::string screen_dump;
    std::string wav;
    std::string script;
};

struct DemoArguments {
    const CLI::App* command = nullptr;
    bool headless = false;
    std::string speed;
    std::string trace;
    bool trace_dos = false;
    std::string wav;
};

// A headless run that is given no --run lasts this long.
constexpr const char* DEFAULT_RUN = "10m";

void add_shrwatch_options(CLI::App& command, ShrwatchArguments& arguments);
Parsed<RunOptions> shrwatch_run_options(const ShrwatchArguments& arguments);

void add_demo_options(CLI::App& command, DemoArguments& arguments);
Parsed<RunOptions> demo_run_options(const DemoArguments& arguments);

} // namespace rizor
