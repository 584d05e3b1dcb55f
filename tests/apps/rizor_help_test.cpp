// What --help says beside the options, read back from the built tools: every script action of
// the parser's table with its arguments, the live keys, the trace events and the one table of
// exit statuses; and the README's tables hold the same rows, so that neither drifts.
#include "apps/rizor/script/script.h"
#include "tests/apps/tool_run.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using apps_test::ToolRun;
using test_support::TempDrive;
using ::testing::HasSubstr;

struct Row {
    std::string name;
    std::string meaning;
};

// The tables of a --help text: a line "Heading (...):" or "Heading:" at the left starts one;
// rows are "  NAME  MEANING", or "  NAME" with the meaning indented on the next line.
std::map<std::string, std::vector<Row>> help_tables(const std::string& help) {
    std::map<std::string, std::vector<Row>> tables;
    std::vector<Row>* table = nullptr;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ' && line.back() == ':') {
            const std::size_t end = std::min(line.find(" ("), line.size() - 1);
            table = &tables[line.substr(0, end)];
        } else if (line.empty() || line[0] != ' ') {
            table = nullptr;
        } else if (table != nullptr && line.rfind("   ", 0) == 0 && !table->empty() &&
                   table->back().meaning.empty()) {
            table->back().meaning = line.substr(line.find_first_not_of(' '));
        } else if (table != nullptr && line.rfind("  ", 0) == 0 && line[2] != ' ') {
            const std::size_t gap = line.find("  ", 2);
            if (gap == std::string::npos) {
                table->push_back({line.substr(2), ""});
            } else {
                table->push_back(
                    {line.substr(2, gap - 2), line.substr(line.find_first_not_of(' ', gap))});
            }
        }
    }
    return tables;
}

// What `rizor help TOPIC` prints.
std::string page_of(const std::string& topic) {
    TempDrive folder;
    const ToolRun run =
        apps_test::run_tool(apps_test::quoted(RIZOR_BINARY) + " help " + topic, folder);
    EXPECT_EQ(run.status, 0) << topic << ": " << run.err;
    return run.out;
}

std::string help_of(const std::string& tool, const std::string& command) {
    TempDrive folder;
    const ToolRun run =
        apps_test::run_tool(apps_test::quoted(tool) + " " + command + " --help", folder);
    EXPECT_EQ(run.status, 0) << tool << " " << command << ": " << run.err;
    return run.out;
}

// The README's table rows as plain text: code marks dropped, escaped bars as bars.
std::string readme_rows() {
    std::string text = apps_test::file_text(README_FILE);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`') {
            continue;
        }
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '|') {
            continue;
        }
        plain += text[i];
    }
    return plain;
}

TEST(RizorHelp, ListsEveryScriptActionOfTheParsersTable) {
    for (const rizor::WatcherKind watcher :
         {rizor::WatcherKind::shrwatch, rizor::WatcherKind::tlkwatch}) {
        const std::string command =
            watcher == rizor::WatcherKind::shrwatch ? "shrwatch" : "tlkwatch";
        const std::vector<Row> listed =
            help_tables(help_of(RIZOR_BINARY, command))["Script actions"];
        const std::vector<rizor::ScriptActionHelp> known = rizor::script_action_help(watcher);
        ASSERT_EQ(listed.size(), known.size()) << command;
        for (std::size_t i = 0; i < known.size(); ++i) {
            EXPECT_TRUE(listed[i].name.starts_with(
                known[i].name + (known[i].arguments.empty() ? "" : " " + known[i].arguments)))
                << command << ": " << listed[i].name;
            EXPECT_FALSE(listed[i].meaning.empty()) << known[i].name;
            // The parser takes the name: a help row for an action it does not know fails here.
            const auto parsed = rizor::parse_script("1s " + known[i].name + "\n", "/", watcher);
            if (!parsed) {
                EXPECT_THAT(parsed.error(), ::testing::Not(HasSubstr("unknown action")))
                    << known[i].name;
            }
        }
    }
}

// Each command's --help holds its own keys and points to the pages of what all share.
TEST(RizorHelp, ListsKeysAndPointsToTheTraceAndStatusPages) {
    for (const std::string command : {"shrwatch", "tlkwatch", "demo", ""}) {
        const std::string help = help_of(RIZOR_BINARY, command);
        auto tables = help_tables(help);
        EXPECT_FALSE(tables["Live keys"].empty()) << command;
        EXPECT_EQ(tables.count("Trace events"), 0u) << command;
        EXPECT_EQ(tables.count("Exit statuses"), 0u) << command;
        EXPECT_THAT(help, HasSubstr("The trace's events: rizor help trace. The exit statuses: "
                                    "rizor help status."))
            << command;
    }
    auto trace = help_tables(page_of("trace"));
    std::vector<std::string> events;
    for (const Row& row : trace["Trace events"]) {
        events.push_back(row.name);
    }
    EXPECT_THAT(events, ::testing::IsSupersetOf({"console", "tone", "row", "exec", "exit", "free",
                                                 "critical_error", "packet"}));
    auto status = help_tables(page_of("status"));
    std::vector<std::string> statuses;
    for (const Row& row : status["Exit statuses"]) {
        statuses.push_back(row.name);
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"0", "1", "2", "3", "4", "130"}));

    TempDrive folder;
    const ToolRun unknown =
        apps_test::run_tool(apps_test::quoted(RIZOR_BINARY) + " help colours", folder);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_THAT(unknown.err, HasSubstr("rizor: no help page 'colours'; The trace's events"));
}

// One table of exit statuses for every tool, word for word; urezad and atalk list the
// statuses they can end with.
TEST(ToolsHelp, ShowTheSameExitStatuses) {
    const auto rizor_statuses = help_tables(page_of("status"))["Exit statuses"];
    ASSERT_FALSE(rizor_statuses.empty());
    const std::vector<std::pair<std::string, std::vector<std::string>>> tools = {
        {UREZAD_BINARY, {"0", "1", "2", "4", "130"}}, {ATALK_BINARY, {"0", "1", "2", "4", "130"}}};
    for (const auto& [tool, own] : tools) {
        const auto statuses = help_tables(help_of(tool, ""))["Exit statuses"];
        std::vector<std::string> names;
        for (const Row& row : statuses) {
            names.push_back(row.name);
            const auto same =
                std::find_if(rizor_statuses.begin(), rizor_statuses.end(),
                             [&](const Row& other) { return other.name == row.name; });
            ASSERT_NE(same, rizor_statuses.end()) << tool << ": " << row.name;
            EXPECT_EQ(row.meaning, same->meaning) << tool << ": " << row.name;
        }
        EXPECT_EQ(names, own) << tool;
    }
}

// atalk names the type of every option's value, not CLI11's TEXT.
TEST(ToolsHelp, AtalkNamesEachValuesType) {
    for (const std::string command : {"lookup", "register", "echo", "capture"}) {
        const std::string help = help_of(ATALK_BINARY, command);
        EXPECT_THAT(help, ::testing::Not(HasSubstr(" TEXT"))) << command << ":\n" << help;
    }
    EXPECT_THAT(help_of(ATALK_BINARY, "echo"), HasSubstr("--timeout SECONDS"));
    EXPECT_THAT(help_of(ATALK_BINARY, "capture"), HasSubstr("--pcap FILE"));
}

// Each table of --help is in the README as "| NAME | MEANING |" (code marks aside).
TEST(ReadmeTables, AreTheTablesOfHelp) {
    const std::string readme = readme_rows();
    for (const std::string command : {"shrwatch", "tlkwatch", "help trace", "help status"}) {
        const std::string help = command.starts_with("help ") ? page_of(command.substr(5))
                                                              : help_of(RIZOR_BINARY, command);
        for (const auto& [heading, rows] : help_tables(help)) {
            if (heading != "Live keys" && heading != "Script actions" &&
                heading != "Trace events" && heading != "Exit statuses") {
                continue;
            }
            for (const Row& row : rows) {
                const std::string expected = "| " + row.name + " | " + row.meaning + " |";
                EXPECT_NE(readme.find(expected), std::string::npos)
                    << command << ", " << heading << ": the README lacks the row\n"
                    << expected;
            }
        }
    }
}

} // namespace
