// rizor run as a person runs it: through the shell, reading the trace it writes, what it prints
// and its exit status.
#include "tests/apps/tool_run.h"
#include "tests/support/case_label.h"
#include "tests/support/temp_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Rows print as their labels.
using test_support::PrintTo;

using apps_test::file_text;
using apps_test::rizor;
using apps_test::ToolRun;
using apps_test::write_script;
using nlohmann::json;
using test_support::TempDrive;
using ::testing::HasSubstr;

// The events of a trace file, in the order written.
class Trace {
public:
    explicit Trace(const std::filesystem::path& file) {
        std::istringstream lines(file_text(file));
        for (std::string line; std::getline(lines, line);) {
            events_.push_back(json::parse(line));
        }
    }

    std::vector<json> of(const std::string& ev, double from_ms = 0, double to_ms = 1e12) const {
        std::vector<json> found;
        for (const json& event : events_) {
            const double t = event["t_ms"].get<double>();
            if (event["ev"] == ev && t >= from_ms && t < to_ms) {
                found.push_back(event);
            }
        }
        return found;
    }

    // When the script's line `line` ran.
    double line_ms(int line) const {
        for (const json& event : of("script")) {
            if (event["line"] == line) {
                return event["t_ms"].get<double>();
            }
        }
        ADD_FAILURE() << "script line " << line << " never ran";
        return 0;
    }

    std::vector<std::uint32_t> tones_hz(double from_ms, double to_ms) const {
        std::vector<std::uint32_t> hz;
        for (const json& tone : of("tone", from_ms, to_ms)) {
            hz.push_back(tone["hz"].get<std::uint32_t>());
        }
        return hz;
    }

    // Whether a top-row frame in the span starts with `text`.
    bool row_starting(const std::string& text, double from_ms, double to_ms = 1e12) const {
        for (const json& row : of("row", from_ms, to_ms)) {
            if (row["text"].get<std::string>().starts_with(text)) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<json> events_;
};

const std::vector<std::uint32_t> NOTICE_TONES = {742, 594, 742};

// The first poll records the empty mailbox; ALICE's mail then gets its banner; with the banner
// bit cleared BOB's mail is only heard; two failed opens in a row show the error banner; the
// launcher unloads the watcher at the end.
constexpr const char* SCRIPTED_RUN = "# a whole afternoon in five minutes\n"
                                     "1s mail ALICE\n"
                                     "\n"
                                     "64s flags 0x03\n"
                                     "65s mail BOB\n"
                                     "120s flags 7\n"
                                     "125s fault open 2 count=2\n"
                                     "295s unload\n";

TEST(RizorShrwatch, AScriptedRunShowsInItsTrace) {
    TempDrive folder;
    const std::filesystem::path trace_file = folder.root() / "trace.jsonl";
    const std::filesystem::path dump = folder.root() / "screen.txt";
    const std::filesystem::path wav = folder.root() / "speaker.wav";
    const ToolRun run =
        rizor("shrwatch --headless --run 300s --trace-dos --script " +
                  write_script(folder, SCRIPTED_RUN) + " --trace '" + trace_file.string() +
                  "' --screen-dump '" + dump.string() + "' --wav '" + wav.string() + "'",
              folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("no --mount given"));
    const Trace trace(trace_file);
    EXPECT_TRUE(trace.of("fault").empty());

    // The first poll opens the mailbox within a few ticks and shows nothing.
    const std::vector<json> calls = trace.of("dos", 0, trace.line_ms(2));
    const auto opened = std::find_if(calls.begin(), calls.end(), [](const json& call) {
        return call["program"] == "SHRWATCH" && call["fn"] == "3D" &&
               call["path"].get<std::string>().ends_with("MSGS.DAT") && call["carry"] == false;
    });
    EXPECT_NE(opened, calls.end());
    EXPECT_EQ(trace.of("row", 0, trace.line_ms(2)).size(), 1u) << "only the foreground's row";
    EXPECT_TRUE(trace.tones_hz(0, trace.line_ms(2)).empty());
    EXPECT_THAT(run.out, HasSubstr("first poll recorded the mailbox"));

    EXPECT_TRUE(trace.row_starting("* * * ALICE has sent you new mail * * *", trace.line_ms(2)));
    EXPECT_EQ(trace.tones_hz(trace.line_ms(2), trace.line_ms(4)), NOTICE_TONES);

    // Tones and banner bits as written at line 4: BOB is heard, not shown.
    EXPECT_EQ(trace.tones_hz(trace.line_ms(5), trace.line_ms(6)), NOTICE_TONES);
    EXPECT_TRUE(trace.of("row", trace.line_ms(4), trace.line_ms(6)).empty());

    std::vector<json> failed_opens;
    for (const json& call : trace.of("dos", trace.line_ms(7))) {
        if (call["fn"] == "3D" && call["carry"] == true) {
            failed_opens.push_back(call);
        }
    }
    ASSERT_EQ(failed_opens.size(), 2u);
    EXPECT_EQ(failed_opens[1]["error"], 2);
    EXPECT_TRUE(trace.row_starting("* * * You cannot receive Alerts", trace.line_ms(7)));

    const std::vector<json> unloads = trace.of("unload", trace.line_ms(8));
    ASSERT_EQ(unloads.size(), 1u);
    EXPECT_EQ(unloads[0]["result"], 0);
    EXPECT_THAT(run.out, HasSubstr("unload: result 0"));

    const std::string screen = file_text(dump);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);
    EXPECT_TRUE(screen.starts_with(trace.of("row").front()["text"].get<std::string>()))
        << "the top row is the foreground's own again";
    EXPECT_TRUE(file_text(wav).starts_with("RIFF"));
}

TEST(RizorShrwatch, AProgramHookedAfterTheWatcherKeepsItInMemory) {
    TempDrive folder;
    const ToolRun run = rizor("shrwatch --headless --run 5s --trace - --script " +
                                  write_script(folder, "1s hook 0x13\n2s unload\n"),
                              folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(R"("ev":"unload","program":"SHRWATCH","result":1)"));
    EXPECT_THAT(run.err, HasSubstr("unload: result 1, SHRWATCH stays in memory"))
        << "with the trace on standard output, the account goes to standard error";
}

struct UnloadCase {
    std::string label;
    std::string hooked; // the vector another program hooks after the watcher
    std::string left;   // what the account says the refused unload left
};

class RizorRefusedUnload : public ::testing::TestWithParam<UnloadCase> {};

TEST_P(RizorRefusedUnload, TellsWhichVectorsWereGivenBack) {
    TempDrive folder;
    const ToolRun run =
        rizor("shrwatch --headless --run 5s --script " +
                  write_script(folder, "1s hook " + GetParam().hooked + "\n2s unload\n"),
              folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("unload: result 1, SHRWATCH stays in memory"));
    EXPECT_THAT(run.out, HasSubstr("SHRWATCH stays in memory; " + GetParam().left + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    HookedAfterTheWatcher, RizorRefusedUnload,
    ::testing::Values(
        UnloadCase{"DiskVector", "0x13",
                   "it gave back vector(s) 08h; without vector 08h it no longer polls from the "
                   "timer"},
        UnloadCase{"IdleVector", "0x28",
                   "it gave back vector(s) 08h, 13h; without vector 08h it no longer polls from "
                   "the timer"},
        UnloadCase{"TimerVector", "0x08", "it gave no vector back"}),
    test_support::CaseLabel{});

// The account names why a poll failed or what the problem banner came from.
TEST(RizorAccount, NamesTheReasonOfAFailedPoll) {
    {
        TempDrive folder;
        const ToolRun run = rizor(
            "shrwatch --headless --run 2m --mount G='" + folder.root().string() + "'", folder);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("poll failed: DOS error 3 opening "
                                       "F:\\MAILBOX\\USER0001.MBX\\MSGS.DAT (drive F: is not "
                                       "mounted)"));
    }
    {
        TempDrive folder;
        const std::string root = "'" + folder.root().string() + "'";
        ASSERT_EQ(
            apps_test::run_tool(apps_test::quoted(UREZAD_BINARY) + " create --root " + root, folder)
                .status,
            0);
        std::ofstream(folder.root() / "MAILBOX/USER0001.MBX/MSGS.DAT", std::ios::binary)
            << std::string(30, 'x');
        const ToolRun run = rizor("shrwatch --headless --run 2m --mount F=" + root, folder);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("Dedozov Urezad problem * * * (every DOS call of the poll "
                                       "went through: the mailbox files are damaged)"));
        EXPECT_THAT(run.out, ::testing::Not(HasSubstr("poll failed")));
    }
}

// Characters of UTF-8 text: every byte but the continuation bytes.
std::size_t utf8_characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The screen dump is as wide as the mode: 40 columns in modes 0 and 1, 80 in mode 3; and in
// a mode without banners the account says why a mail gets only its tones.
TEST(RizorShrwatch, ScreenDumpIsAsWideAsTheMode) {
    for (const auto& [mode, columns] : {std::pair{0, 40u}, std::pair{1, 40u}, std::pair{3, 80u}}) {
        TempDrive folder;
        const std::filesystem::path dump = folder.root() / "screen.txt";
        const ToolRun run = rizor("shrwatch --headless --run 2m --mode " + std::to_string(mode) +
                                      " --screen-dump '" + dump.string() + "' --script " +
                                      write_script(folder, "1s mail ALICE\n"),
                                  folder);
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream lines(file_text(dump));
        int rows = 0;
        for (std::string line; std::getline(lines, line); ++rows) {
            EXPECT_EQ(utf8_characters(line), columns) << "mode " << mode << ", row " << rows;
        }
        EXPECT_EQ(rows, 25) << "mode " << mode;
        const bool no_banner = mode != 3;
        EXPECT_EQ(run.out.find("video mode " + std::to_string(mode) +
                               " is not 80-column text: SHRWATCH sounds its tones there but "
                               "shows no banner") != std::string::npos,
                  no_banner)
            << run.out;
    }
}

// On the live screen (script(1) gives rizor a terminal), --sound plays each of a mail's three
// tones; here no audio player is looked for beyond PATH, so an empty PATH leaves the terminal's
// bell. Without --sound the run makes no noise.
TEST(RizorLiveScreen, SoundsTheTonesOnlyWhenAsked) {
    for (const bool sound : {true, false}) {
        TempDrive folder;
        const std::string script = write_script(folder, "1s mail ALICE\n");
        const ToolRun run = apps_test::run_tool(
            "timeout -s KILL 120 script -qec \"stty cols 100 rows 30; PATH= TERM=xterm " +
                std::string(RIZOR_BINARY) + " shrwatch --run 60s --speed max" +
                (sound ? " --sound" : "") + " --script " + script +
                "\" /dev/null </dev/null | tr -cd '\\007' | wc -c",
            folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::stoi(run.out), sound ? 3 : 0) << "--sound " << sound;
    }
}

// The PC counts an É as one character of the 23: the path is taken, and the watcher looks for
// it on the drive.
TEST(RizorShrwatch, CountsTheMailboxPathInCodePage437Characters) {
    TempDrive folder;
    const ToolRun run = rizor("shrwatch --headless --run 5s --mount F='" + folder.root().string() +
                                  "' --mailbox 'F:\\MAILBOX\\USER\u00C9001.MBX'",
                              folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("opening F:\\MAILBOX\\USER\u00C9001.MBX\\MSGS.DAT"));
}

// Both watchers in turn, SHRWATCH first: each records what is there, then announces a mail and
// a notice and puts the row back after each.
TEST(RizorDemo, HeadlessShowsBothWatchersBannersAndTheRowRestored) {
    TempDrive folder;
    const std::filesystem::path trace_file = folder.root() / "trace.jsonl";
    const ToolRun run = rizor("demo --headless --trace '" + trace_file.string() + "'", folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t tlkwatch_part = run.out.find("rizor demo: TLKWATCH");
    ASSERT_NE(tlkwatch_part, std::string::npos) << run.out;
    EXPECT_TRUE(run.out.starts_with("rizor demo: SHRWATCH"));
    EXPECT_THAT(run.out.substr(0, tlkwatch_part), HasSubstr("first poll recorded the mailbox"));
    EXPECT_THAT(run.out.substr(tlkwatch_part),
                HasSubstr("first poll recorded the mail center's newest ids"));
    EXPECT_THAT(run.out,
                HasSubstr("mail from ALICE announced: * * * ALICE has sent you new mail * * *"));
    EXPECT_THAT(run.out, HasSubstr("new-user notice announced: New User Notice: "));
    EXPECT_THAT(run.out, HasSubstr(" |* * * ALICE has sent you new mail * * *"))
        << "the frames are printed as text";
    std::size_t restored = 0;
    for (std::size_t at = run.out.find("row restored"); at != std::string::npos;
         at = run.out.find("row restored", at + 1)) {
        ++restored;
    }
    EXPECT_EQ(restored, 4u);
    for (const std::string& part :
         {run.out.substr(0, tlkwatch_part), run.out.substr(tlkwatch_part)}) {
        EXPECT_THAT(
            part, HasSubstr("mail from ALICE announced: * * * ALICE has sent you new mail * * *"));
        EXPECT_THAT(part, HasSubstr("new-user notice announced: New User Notice: "));
        EXPECT_THAT(part, HasSubstr("both banners shown"));
    }

    // One trace for both runs, the second after the first.
    const Trace trace(trace_file);
    EXPECT_TRUE(trace.of("dos").empty()) << "DOS calls only with --trace-dos";
    const std::vector<json> exits = trace.of("exit");
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits[0]["program"], "SHRWATCH");
    EXPECT_EQ(exits[1]["program"], "TLKWATCH");
    EXPECT_EQ(trace.tones_hz(0, 1e12).size(), 12u);
    EXPECT_FALSE(trace.of("session").empty());
}

// TLKWATCH on the in-process segment with the server beside it, on either driver: the first
// poll records the server's ids, a mail and a notice posted into its store are announced at the
// next polls, and the trace tells the session's state after each call-back.
// The mail comes after the first poll on either driver (LTDRIVER takes its node before
// TLKWATCH starts, a few seconds after boot).
constexpr const char* TLKWATCH_RUN = "8s mail ALICE\n"
                                     "+50s notice \"Welcome, BOB\"\n"
                                     "+50s center probe 7\n"
                                     "+5s unload\n";

class RizorTlkwatch : public ::testing::TestWithParam<std::string> {};

TEST_P(RizorTlkwatch, AMailAndANoticeFromTheServerAreAnnounced) {
    TempDrive folder;
    const std::filesystem::path trace_file = folder.root() / "trace.jsonl";
    const ToolRun run =
        rizor("tlkwatch --driver " + GetParam() + " --headless --run 120s --script " +
                  write_script(folder, TLKWATCH_RUN) + " --trace '" + trace_file.string() + "'",
              folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("no --center-root given"));
    EXPECT_THAT(run.out, HasSubstr("console: \"RIZOR is now active \""));
    EXPECT_THAT(run.out, HasSubstr("first poll recorded the mail center's newest ids"));
    EXPECT_THAT(run.out,
                HasSubstr("mail from ALICE announced: * * * ALICE has sent you new mail * * *"));
    EXPECT_THAT(run.out,
                HasSubstr("new-user notice announced: New User Notice: Welcome, BOB * * *"));
    EXPECT_THAT(run.out, HasSubstr("unload: result 0"));

    const Trace trace(trace_file);
    EXPECT_TRUE(trace.of("fault").empty());
    EXPECT_TRUE(trace.row_starting("* * * ALICE has sent you new mail * * *", trace.line_ms(1)));
    EXPECT_EQ(trace.tones_hz(trace.line_ms(1), trace.line_ms(2)), NOTICE_TONES);
    EXPECT_TRUE(trace.row_starting("New User Notice: Welcome, BOB", trace.line_ms(2)));

    const std::vector<json> sessions = trace.of("session", 0, trace.line_ms(4));
    ASSERT_FALSE(sessions.empty());
    EXPECT_EQ(sessions.back()["state"], "ST_IDLE") << "between two polls";
    EXPECT_GT(sessions.back()["sequence"].get<std::uint32_t>(), 3u);
    EXPECT_THAT(sessions.back()["flags"], ::testing::Contains("baseline_taken"));
    // The first tick opens the session: the counter stands one before the first request's 0.
    EXPECT_EQ(sessions.front()["state"], "ST_OPENING");
    EXPECT_EQ(sessions.front()["sequence"], 0xFFFFFFFFu);
    EXPECT_FALSE(trace.of("packet").empty());
    bool probe_answered = false;
    for (const json& event : trace.of("center", trace.line_ms(3))) {
        probe_answered = probe_answered || event["what"] == "probe_answered";
    }
    EXPECT_TRUE(probe_answered) << "TLKWATCH answers the server's probe";
    // LTDRIVER's status block: every frame came whole and none was dropped.
    const std::vector<json> counts = trace.of("driver");
    const auto last_counts = std::find_if(counts.rbegin(), counts.rend(),
                                          [](const json& e) { return e.contains("counts"); });
    if (GetParam() == "program") {
        ASSERT_NE(last_counts, counts.rend()) << "the driver's counts are in the trace";
        EXPECT_GT((*last_counts)["counts"]["frames_received"].get<int>(), 0);
        for (const char* dropped : {"bad_fcs", "overruns", "queue_drops", "oversized"})
            EXPECT_EQ((*last_counts)["counts"][dropped], 0) << dropped;
    } else {
        EXPECT_EQ(last_counts, counts.rend()) << "the stand-in has no status block";
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, RizorTlkwatch, ::testing::Values("stand-in", "program"),
                         [](const auto& driver) {
                             return driver.param == "program" ? std::string("Program")
                                                              : std::string("StandIn");
                         });

struct DriverCase {
    std::string label;
    std::string options;
    std::string console; // what TLKWATCH printed
};

// Each row on either driver; the failures asked of the driver only on the stand-in.
class RizorTlkwatchDriver : public ::testing::TestWithParam<std::tuple<DriverCase, std::string>> {};

// rizor ends with status 4, as for anything a tool is refused by, naming the exit code.
TEST_P(RizorTlkwatchDriver, FailuresAreToldByTlkwatchAndItDoesNotStay) {
    const auto& [row, driver] = GetParam();
    if (driver == "program" && row.options.find("--driver-fault") != std::string::npos)
        GTEST_SKIP() << "only the stand-in fails calls on request";
    TempDrive folder;
    const ToolRun run =
        rizor("tlkwatch --headless --run 10s --driver " + driver + " " + row.options, folder);
    ASSERT_EQ(run.status, 4) << run.err;
    EXPECT_THAT(run.err, HasSubstr("rizor: TLKWATCH did not stay resident: it ended with exit "
                                   "code "));
    EXPECT_THAT(run.out, HasSubstr("console: \"" + row.console + "\""));
    EXPECT_THAT(run.out, HasSubstr("TLKWATCH ended with exit code"));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("TLKWATCH resident")));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RizorTlkwatchDriver,
    ::testing::Combine(
        ::testing::Values(
            DriverCase{"NoDriver", "--driver-vector none",
                       "Your network adaptor software driver is missing or incomplete "},
            DriverCase{"SocketRefused", "--driver-fault open=-2",
                       "Your network adaptor software driver is missing or incomplete "},
            DriverCase{"SocketRefusedWithAnyStatus", "--driver-fault open=7",
                       "Your network adaptor software driver is missing or incomplete "},
            DriverCase{"TimerRefusedOnce", "--driver-fault timer=-2,count=1",
                       "Your network adaptor software driver is missing or incomplete "},
            DriverCase{"LookupFails", "--driver-fault lookup=-9", "Dedozov Urezad not found "},
            DriverCase{"NoServer", "--no-center", "Dedozov Urezad not found "},
            DriverCase{"ServerOfAnotherId", "--center-id 0000001f", "Dedozov Urezad not found "},
            DriverCase{"DirectRun", "--launch-marker 0",
                       "Run RIZOR; do not run TLKWATCH directly "},
            // Bytes written after the fields: the marker cleared; a center id of "ZZZZZZZZ",
            // which no server has.
            DriverCase{"LaunchBytesOverTheMarker", "--launch-bytes 0x83=00",
                       "Run RIZOR; do not run TLKWATCH directly "},
            DriverCase{"LaunchBytesMakeTheCenterIdBad", "--launch-bytes 0xE1=5A5A5A5A5A5A5A5A",
                       "Dedozov Urezad not found "}),
        ::testing::Values(std::string("stand-in"), std::string("program"))),
    [](const auto& row) {
        return std::get<0>(row.param).label +
               (std::get<1>(row.param) == "program" ? "OnProgram" : "");
    });

// A counted fault fails only that many calls: the first unload finds the socket's close
// refused, and the second one, with the driver answering again, removes TLKWATCH.
TEST(RizorTlkwatchDriver, ACountedFaultFailsOnlyThatManyCalls) {
    TempDrive folder;
    const ToolRun run = rizor("tlkwatch --headless --run 60s --driver-fault close=-2,count=1 "
                              "--script " +
                                  write_script(folder, "30s unload\n40s unload\n"),
                              folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::ContainsRegex("unload: result 1, TLKWATCH stays in memory"
                                                  "(.|\n)*unload: result 0, TLKWATCH gave its "
                                                  "vectors back and was removed"));
}

struct BadInput {
    std::string label;
    std::string arguments;
    std::string script; // written to a file and given with --script when not empty
    std::string message;
};

class RizorRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(RizorRefuses, WithStatusTwoAndAMessageNamingTheProblem) {
    TempDrive folder;
    std::string arguments = GetParam().arguments;
    if (!GetParam().script.empty()) {
        arguments += " --script " + write_script(folder, GetParam().script);
    }
    const ToolRun run = rizor(arguments, folder);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    EXPECT_TRUE(run.out.empty()) << "nothing ran";
}

INSTANTIATE_TEST_SUITE_P(
    BadOptionsAndScripts, RizorRefuses,
    ::testing::Values(
        BadInput{"ShortMailbox", R"(shrwatch --mailbox 'F:\MAILBOX\USER001.MBX')", "",
                 "--mailbox: the mailbox path must be exactly 23 characters"},
        BadInput{"UnknownAdapter", "shrwatch --adapter xyz", "", "--adapter: 'xyz'"},
        BadInput{"RunWithoutUnit", "shrwatch --run 5x", "", "--run: '5x' is not a duration"},
        BadInput{"FlagsOutOfRange", "shrwatch --flags 256", "", "--flags: '256' is out of range"},
        BadInput{"UnknownSpeed", "demo --speed fast", "", "--speed: 'fast' is not a speed"},
        BadInput{"MountWithoutFolder", "shrwatch --mount F", "", "--mount: 'F' is not a drive"},
        BadInput{"ModeTheAdapterLacks", "shrwatch --adapter mda --mode 3", "",
                 "the MDA cannot show video mode 3"},
        BadInput{"BadScriptLine", "shrwatch", "1s mail ALICE\n5s mial BOB\n",
                 "line 2: unknown action 'mial'"},
        BadInput{"MailWithoutItsDrive", "shrwatch --mount G=/tmp", "# no F:\n1s mail ALICE\n",
                 "line 2: mail cannot be posted: the mailbox's drive F: is not mounted"},
        BadInput{"NetworkActionOfShrwatch", "shrwatch", "1s net loss 0.5\n",
                 "line 1: 'net' is an action of rizor tlkwatch only"},
        BadInput{"MaxSpeedOnTheWire", "tlkwatch --net ltoudp --speed max", "",
                 "--speed: 'max' cannot be had on --net ltoudp"},
        BadInput{"AutoSpeedOnTheWire", "tlkwatch --net ltoudp --speed auto", "",
                 "--speed: 'auto' cannot be had on --net ltoudp"},
        BadInput{"UnknownNetwork", "tlkwatch --net wifi", "", "--net: 'wifi' is not a network"},
        BadInput{"InterfaceOffTheWire", "tlkwatch --ltoudp-if 127.0.0.1", "",
                 "--ltoudp-if: needs --net ltoudp"},
        BadInput{"LongZone", "tlkwatch --zone " + std::string(33, 'Z'), "",
                 "--zone: a zone name has at most 32 characters, not 33"},
        BadInput{"ShortCenterId", "tlkwatch --center-id 123", "",
                 "--center-id: '123' is not 8 characters"},
        BadInput{"FetchWordTooBig", "tlkwatch --fetch-word 40000", "",
                 "--fetch-word: '40000' is not a number -32768..32767"},
        BadInput{"LaunchBytesBeforeTheBlock", "tlkwatch --launch-bytes 0x7F=00", "",
                 "--launch-bytes: '0x7F=00' is not OFFSET=HEX"},
        BadInput{"LaunchBytesPastTheBlock", "tlkwatch --launch-bytes 0xFF=0000", "",
                 "--launch-bytes: '0xFF=0000' runs past the launch block's end"},
        BadInput{"LowDriverVector", "tlkwatch --driver-vector 0x21", "",
                 "--driver-vector: '0x21' is not a vector 0x40..0xFF, nor none"},
        BadInput{"UnknownDriver", "tlkwatch --driver card", "",
                 "--driver: 'card' is not a driver: stand-in or program"},
        BadInput{"DriverFaultOfTheProgram", "tlkwatch --driver program --driver-fault timer=-2", "",
                 "--driver-fault: only the stand-in fails calls on request"},
        BadInput{"UnknownDriverCall", "tlkwatch --driver-fault frob=1", "",
                 "--driver-fault: 'frob=1' is not KIND=STATUS[,count=N], KIND one of info"},
        BadInput{"ServerActionWithoutServer", "tlkwatch --no-center", "1s center drop-next\n",
                 "line 1: center drop-next needs the server inside rizor (no --no-center)"},
        BadInput{"BothServerFlags", "tlkwatch --center --no-center", "", "excludes"},
        BadInput{"MailboxOutsideCodePage437", "shrwatch --mailbox 'F:\\MAILBOX\\USER\u20AC001.MBX'",
                 "", "--mailbox: \"\u20AC\" (U+20AC) at character 16 has no code page 437 form"},
        BadInput{"UnknownCommand", "shrwach --run 5s", "",
                 "'shrwach' is not a command: shrwatch, tlkwatch, demo or help"},
        BadInput{"SpeedBelowATenth", "shrwatch --headless --speed 0.0000001", "",
                 "--speed: the speed factor must be 0.1 to 10000, not '0.0000001'"},
        BadInput{"SpeedAboveTenThousand", "shrwatch --headless --speed 10001", "",
                 "--speed: the speed factor must be 0.1 to 10000"},
        // Known before the run, not found after 28 virtual hours.
        BadInput{"RunLongerThanAWavFile", "shrwatch --headless --run 28h --wav /tmp/never.wav", "",
                 "--wav: the run is too long for one WAV file at 22050 Hz"}),
    test_support::CaseLabel{});

} // namespace
