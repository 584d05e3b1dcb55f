// The parts of a tool's --help beside its options: tables of names and what they mean (the
// exit statuses, live keys, script actions, trace events), laid out the same way in every tool
// so that a test can read them back and hold the README's tables to them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct HelpRow {
    std::string name;
    std::string meaning;
};

// "HEADING:\n" then one line a row, "  NAME  MEANING", the meanings in one column; a long
// NAME has a line of its own, its MEANING on the next.
std::string help_section(std::string_view heading, const std::vector<HelpRow>& rows);

// The exit statuses of exit_status.h as a section: all of them, or those a tool can end with.
std::string exit_status_section();
std::string exit_status_section(const std::vector<int>& statuses);

// When the first word of the command line is not an option and not one of `commands`, the
// message that names it, as "'frob' is not a command: a, b or c"; nothing otherwise.
std::string unknown_command(int argc, char** argv, const std::vector<std::string>& commands);

} // namespace tool
