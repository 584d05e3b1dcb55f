// The atalk tool run as a person runs it, for what needs no network: every bad value is refused
// with status 2 and a one-line message that names it, before the tool touches the network; a
// capture file that cannot be made is refused with status 1, also before.
#include "tests/support/case_label.h"
#include "tests/support/command_run.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Rows print as their labels.
using test_support::PrintTo;

using test_support::TempDrive;
using ::testing::HasSubstr;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun run_atalk(const std::string& arguments, const TempDrive& folder) {
    const std::filesystem::path err = folder.root() / "stderr.txt";
    const test_support::CommandRun run = test_support::run_command(
        std::string("'") + ATALK_BINARY + "' " + arguments + " 2>'" + err.string() + "'");
    std::ifstream in(err);
    std::ostringstream text;
    text << in.rdbuf();
    return ToolRun{run.status, run.out, text.str()};
}

struct Refusal {
    const char* label;
    std::string arguments;
    const char* names; // what the message must quote
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithStatusTwoAndOneLineNamingIt) {
    TempDrive folder;
    const ToolRun run = run_atalk(GetParam().arguments, folder);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr(GetParam().names));
    EXPECT_TRUE(run.err.starts_with("atalk: ")) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Atalk, Refused,
    ::testing::Values(Refusal{"unknown_subcommand", "frob", "'frob'"},
                      Refusal{"no_subcommand", "", "subcommand"},
                      Refusal{"entity_without_colon", "lookup mailer", "'mailer'"},
                      Refusal{"entity_with_empty_zone", "lookup 'a:b@'", "'a:b@'"},
                      Refusal{"object_too_long", "register " + std::string(33, 'x') + ":t",
                              "32 characters"},
                      Refusal{"empty_type", "register 'name:'", "'name:'"},
                      Refusal{"wildcard_registered", "register '=:mailer'", "'=:mailer'"},
                      Refusal{"address_without_dot", "echo 12", "'12'"},
                      Refusal{"address_broadcast_node", "echo 0.255", "'0.255'"},
                      Refusal{"address_node_zero", "echo 0.0", "'0.0'"},
                      Refusal{"address_network_too_big", "echo 65536.1", "'65536.1'"},
                      Refusal{"address_signed", "echo 0.+5", "'0.+5'"},
                      Refusal{"count_zero", "echo 0.5 --count 0", "'0'"},
                      Refusal{"count_not_a_number", "echo 0.5 --count four", "'four'"},
                      Refusal{"node_too_big", "lookup --node 255", "'255'"},
                      Refusal{"node_zero", "register a:b --node 0", "'0'"},
                      Refusal{"timeout_zero", "lookup --timeout 0", "'0'"},
                      Refusal{"timeout_in_minutes", "lookup --timeout 2m", "'2m'"},
                      Refusal{"timeout_fraction_too_fine", "echo 0.5 --timeout 0.0001", "'0.0001'"},
                      Refusal{"retries_zero", "lookup --retries 0", "'0'"},
                      Refusal{"run_for_not_a_time", "register a:b --for soon", "'soon'"},
                      Refusal{"interface_not_an_address", "lookup --ltoudp-if eth0", "'eth0'"},
                      Refusal{"capture_without_file", "capture", "--pcap"},
                      Refusal{"serial_without_a_line", "serial", "--listen PORT"},
                      Refusal{"serial_two_lines", "serial --listen 5 --device /x", "--device"},
                      Refusal{"serial_port_zero", "serial --listen 0", "'0'"},
                      Refusal{"serial_port_too_big", "serial --listen 65536", "'65536'"},
                      Refusal{"serial_no_port", "serial --connect localhost", "'localhost'"},
                      Refusal{"serial_port_not_a_number", "serial --connect h:com1", "'com1'"},
                      Refusal{"option_of_another_command", "lookup --count 2", "--count"},
                      Refusal{"extra_argument", "lookup a:b c:d", "c:d"}),
    test_support::CaseLabel{});

TEST(AtalkCli, HelpListsOptionsAndExitStatuses) {
    TempDrive folder;
    const ToolRun top = run_atalk("--help", folder);
    EXPECT_EQ(top.status, 0);
    for (const char* word : {"lookup", "register", "echo", "capture", "Exit status", "130"})
        EXPECT_THAT(top.out, HasSubstr(word));
    const ToolRun lookup = run_atalk("lookup --help", folder);
    EXPECT_EQ(lookup.status, 0);
    for (const char* option : {"--ltoudp-if", "--node", "--timeout", "--retries"})
        EXPECT_THAT(lookup.out, HasSubstr(option));
}

TEST(AtalkCli, ACaptureFileThatCannotBeMadeIsNamed) {
    TempDrive folder;
    const std::string file = (folder.root() / "no-such-folder" / "frames.pcap").string();
    const ToolRun run = run_atalk("capture --for 1 --pcap '" + file + "'", folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(file));
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
}

} // namespace
