// rizor's command line: the options of `rizor shrwatch` and `rizor demo` (those of
// `rizor tlkwatch` are in tlkwatch_options.h; what both watchers share in common_options.h).
// The result is the RunOptions of the run.
#pragma once

#include "apps/rizor/options/common_options.h"
#include "apps/rizor/options/run_options.h"
#include "apps/tool/in_quotes.h"
#include "wire/result.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace rizor {

struct ShrwatchArguments {
    CommonArguments common;
    std::vector<std::string> mounts;
    std::string mailbox;
    std::string mailbox_bytes;
};

struct DemoArguments {
    const CLI::App* command = nullptr;
    bool headless = false;
    bool sound = false;
    std::string speed;
    std::string trace;
    bool trace_dos = false;
    std::string wav;
};

void add_shrwatch_options(CLI::App& command, ShrwatchArguments& arguments);
wire::Result<RunOptions, std::string> shrwatch_run_options(const ShrwatchArguments& arguments);

void add_demo_options(CLI::App& command, DemoArguments& arguments);
// The options of the demonstration's run of `watcher`.
wire::Result<RunOptions, std::string> demo_run_options(const DemoArguments& arguments,
                                                       WatcherKind watcher);

} // namespace rizor
