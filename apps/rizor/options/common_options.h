// The options that `rizor shrwatch` and `rizor tlkwatch` share: the launch block's flags,
// seen ids and marker, the machine (DOS, memory, display, clock), how the run goes and what it
// writes out, and the script; `rizor demo` shares the pacing and trace options. CLI11 takes
// every value as text; rizor's own readers check it, so that a refusal names the option and
// says what would do.
#pragma once

#include "apps/rizor/options/run_options.h"
#include "apps/tool/in_quotes.h"
#include "apps/tool/number.h"
#include "wire/result.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace rizor {

struct CommonArguments {
    const CLI::App* command = nullptr; // to tell an option left out from one given empty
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
    bool sound = false;
    std::string trace;
    bool trace_dos = false;
    std::string screen_dump;
    std::string wav;
    std::string script;
};

// A headless run that is given no --run lasts this long.
constexpr const char* DEFAULT_RUN = "10m";

bool given(const CLI::App* command, const std::string& option);

// The option's name in front of a reader's refusal: "--flags: '256' is out of range 0..255".
wire::Failure<std::string> refused(const std::string& option, const std::string& why);

// An option's number, 0..max, into `field` when the option was given.
template <class Field>
wire::Result<void, std::string> read_number(const CLI::App* command, const std::string& option,
                                            const std::string& text, std::uint64_t max,
                                            Field& field) {
    if (!given(command, option)) {
        return {};
    }
    wire::Result<std::uint64_t, std::string> number = tool::parse_number(text, max);
    if (!number) {
        return refused(option, number.error());
    }
    field = static_cast<Field>(*number);
    return {};
}

// --sound, for every command with a live screen.
void add_sound_option(CLI::App& command, bool& sound);

void add_common_options(CLI::App& command, CommonArguments& arguments);
// Into `options`, whose watcher is already set (the script's actions depend on it).
wire::Result<void, std::string> read_common_options(const CommonArguments& arguments,
                                                    RunOptions& options);

// How fast the run goes and where its trace goes, for every command.
void add_pacing_and_trace_options(CLI::App& command, std::string& speed, std::string& trace,
                                  bool& trace_dos);
// --speed, and whether the run is live: both depend on where standard output goes.
wire::Result<void, std::string> read_running(const CLI::App* command, bool headless,
                                             const std::string& speed, RunOptions& options);
wire::Result<void, std::string> read_trace(const CLI::App* command, const std::string& trace,
                                           bool trace_dos, RunOptions& options);

} // namespace rizor
