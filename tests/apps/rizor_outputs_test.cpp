// Every output of a run (trace, capture, screen dump, WAV file) that cannot be written stops the
// run with one line naming the option, the file and the reason, and status 1: a full device
// and a folder that does not exist alike, for each command that writes it.
#include "tests/apps/tool_run.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Rows print as their labels.
using test_support::PrintTo;

using apps_test::rizor;
using apps_test::ToolRun;
using test_support::TempDrive;
using ::testing::HasSubstr;

struct OutputCase {
    std::string label;
    std::string command; // the rizor command and its options before the output's
    std::string option;
};

struct Place {
    std::string label;
    std::string file; // "{}" stands for the test's folder
    std::string reason;
};

const std::vector<Place> PLACES = {
    {"FullDevice", "/dev/full", "No space left on device"},
    {"MissingFolder", "{}/no such folder/out", "No such file or directory"},
};

class RizorOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(RizorOutput, ThatCannotBeWrittenStopsTheRunWithStatusOne) {
    for (const Place& place : PLACES) {
        TempDrive folder;
        std::string file = place.file;
        if (const std::size_t at = file.find("{}"); at != std::string::npos) {
            file.replace(at, 2, folder.root().string());
        }
        const ToolRun run = rizor(
            GetParam().command + " " + GetParam().option + " " + apps_test::quoted(file), folder);
        EXPECT_EQ(run.status, 1) << place.label << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr("rizor: " + GetParam().option + ": cannot write"))
            << place.label;
        EXPECT_THAT(run.err, HasSubstr(file)) << place.label;
        EXPECT_THAT(run.err, HasSubstr(place.reason)) << place.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryOutput, RizorOutput,
    ::testing::Values(
        OutputCase{"ShrwatchTrace", "shrwatch --headless --run 2m", "--trace"},
        OutputCase{"ShrwatchScreenDump", "shrwatch --headless --run 2m", "--screen-dump"},
        OutputCase{"ShrwatchWav", "shrwatch --headless --run 2m", "--wav"},
        OutputCase{"TlkwatchTrace", "tlkwatch --headless --run 2m", "--trace"},
        OutputCase{"TlkwatchPcap", "tlkwatch --headless --run 2m", "--pcap"},
        OutputCase{"TlkwatchScreenDump", "tlkwatch --headless --run 2m", "--screen-dump"},
        OutputCase{"TlkwatchWav", "tlkwatch --headless --run 2m", "--wav"},
        OutputCase{"DemoTrace", "demo --headless", "--trace"},
        OutputCase{"DemoWav", "demo --headless", "--wav"}),
    test_support::CaseLabel{});

} // namespace
