#include "apps/tool/help_section.h"

#include "apps/tool/exit_status.h"

#include <algorithm>

namespace tool {

namespace {

// A name longer than this has a line of its own, its meaning on the next under the others.
constexpr std::size_t WIDEST_NAME = 24;

} // namespace

std::string help_section(std::string_view heading, const std::vector<HelpRow>& rows) {
    std::size_t width = 0;
    for (const HelpRow& row : rows) {
        if (row.name.size() <= WIDEST_NAME) {
            width = std::max(width, row.name.size());
        }
    }
    const std::string indent(width + 4, ' ');
    std::string text = std::string(heading) + ":\n";
    for (const HelpRow& row : rows) {
        text += "  " + row.name;
        text += row.name.size() <= width ? std::string(width - row.name.size() + 2, ' ')
                                         : "\n" + indent;
        text += row.meaning + "\n";
    }
    return text;
}

std::string exit_status_section() {
    std::vector<int> all;
    for (const ExitStatus& status : EXIT_STATUSES) {
        all.push_back(status.status);
    }
    return exit_status_section(all);
}

std::string exit_status_section(const std::vector<int>& statuses) {
    std::vector<HelpRow> rows;
    for (const ExitStatus& status : EXIT_STATUSES) {
        if (std::find(statuses.begin(), statuses.end(), status.status) != statuses.end()) {
            rows.push_back({std::to_string(status.status), std::string(status.meaning)});
        }
    }
    return help_section("Exit statuses", rows);
}

std::string unknown_command(int argc, char** argv, const std::vector<std::string>& commands) {
    if (argc < 2 || argv[1][0] == '-' ||
        std::find(commands.begin(), commands.end(), argv[1]) != commands.end()) {
        return "";
    }
    std::string known;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        known += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i];
    }
    return "'" + std::string(argv[1]) + "' is not a command: " + known;
}

} // namespace tool
