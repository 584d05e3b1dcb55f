// A bash completion script made from a tool's own option tables (its CLI11 app), so that what
// the shell offers is what the tool takes: the subcommands, and each one's options.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tool {

// `extra_commands`: words taken before the subcommands that CLI11 does not know of (rizor's
// help pages).
std::string bash_completion(const CLI::App& app, std::string_view tool,
                            const std::vector<std::string>& extra_commands = {});

// The option that prints it, looked for before the command line is parsed.
constexpr std::string_view BASH_COMPLETION_OPTION = "--bash-completion";

} // namespace tool
