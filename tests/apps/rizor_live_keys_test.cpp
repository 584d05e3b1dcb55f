// The live screen answers a key at once. rizor runs at real time (--speed 1) on a terminal of
// its own and is typed at; each key's answer must be on the status line at a virtual time
// within a tick or two of the moment the account says it was given, not at the idle screen's
// next redraw a virtual second on. Keys typed together have their answers shown side by side.
// Virtual times only: how fast the host runs does not enter.
#include "tests/apps/pty_screen.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using apps_test::PtyScreen;

// The idle screen is redrawn once a second of host time, at --speed 1 once a virtual second:
// an answer left for that redraw comes at least this late.
constexpr double LATE_MS = 500;

// "HH:MM:SS.hh" as milliseconds.
double clock_ms(const std::smatch& found, std::size_t first) {
    return ((std::stod(found[first]) * 60 + std::stod(found[first + 1])) * 60 +
            std::stod(found[first + 2])) *
               1000 +
           std::stod(found[first + 3]) * 10;
}

const std::string CLOCK = "([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{2})";

struct KeyCase {
    const char* name;
    const char* watcher;
    std::string keys;
    // In the order they are said: the status line shows them so, joined by "; ".
    std::vector<std::string> answers;
};

class LiveKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(LiveKeys, AreAnsweredAtOnceEachInTurn) {
    const KeyCase& c = GetParam();
    PtyScreen screen(RIZOR_BINARY, {c.watcher, "--speed", "1"}, 120, 30);
    const std::string resident =
        std::string(c.watcher == std::string("shrwatch") ? "SHRWATCH" : "TLKWATCH") + " resident";
    ASSERT_TRUE(
        screen.wait_until([&](const PtyScreen& shown) { return !shown.row_with(resident).empty(); },
                          std::chrono::seconds(60)))
        << screen.written();
    screen.type(c.keys);

    // The status line's clock when each answer is first on the screen.
    std::vector<double> shown_ms(c.answers.size(), -1);
    const std::regex status_clock("^" + CLOCK);
    std::string all_answers;
    for (const std::string& answer : c.answers) {
        all_answers += (all_answers.empty() ? "" : "; ") + answer;
    }
    const bool all_shown = screen.wait_until(
        [&](const PtyScreen& shown) {
            for (std::size_t i = 0; i < c.answers.size(); ++i) {
                const std::string row = shown.row_with(c.answers[i]);
                std::smatch found;
                if (shown_ms[i] < 0 && std::regex_search(row, found, status_clock)) {
                    shown_ms[i] = clock_ms(found, 1);
                }
            }
            return !shown.row_with(all_answers).empty();
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(all_shown) << "not shown side by side: " << all_answers;
    screen.type("q");
    EXPECT_EQ(screen.wait_for_exit(std::chrono::seconds(30)), 0);

    // The account, printed once the screen is given back, tells when each was said.
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        std::smatch found;
        const std::string written = screen.written();
        ASSERT_TRUE(
            std::regex_search(written, found, std::regex(CLOCK + " " + c.answers[i] + "\r?\n")))
            << "the account lacks " << c.answers[i] << "\n"
            << written;
        const double said_ms = clock_ms(found, 1);
        ASSERT_GE(shown_ms[i], 0) << c.answers[i] << " was never shown";
        EXPECT_GE(shown_ms[i], said_ms) << c.answers[i];
        EXPECT_LT(shown_ms[i] - said_ms, LATE_MS)
            << c.answers[i] << ": said at " << said_ms << " ms, shown at " << shown_ms[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveKeys,
    testing::Values(
        // Answered where the key is read.
        KeyCase{"AFlag", "shrwatch", "1", {"key: tones off"}},
        // Answered by the foreground, which asks the launcher to unload, a moment later.
        KeyCase{"AnUnload", "shrwatch", "u", {"key: unload asked"}},
        // Two keys at once: the first's answer stays beside the second's.
        KeyCase{"TwoTogether", "tlkwatch", "2u", {"key: banner off", "key: unload asked"}}),
    [](const testing::TestParamInfo<KeyCase>& instance) {
        return std::string(instance.param.name);
    });

} // namespace
