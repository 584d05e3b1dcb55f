// The script's network actions of TLKWATCH's runs: every form with its arguments, and each
// kind of bad line refused with why; SHRWATCH's runs refuse them by name.
#include "apps/rizor/script/network_script.h"
#include "apps/rizor/script/script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace rizor;
using testing::HasSubstr;

constexpr std::uint64_t SECOND = 1193182;
const std::filesystem::path FOLDER = "/runs/demo";

struct NetworkLine {
    const char* line;
    const char* action; // the name the trace gives it
    NetworkAction expected;
};

class NetworkActions : public testing::TestWithParam<NetworkLine> {};

TEST_P(NetworkActions, AreReadWithTheirArguments) {
    const wire::Result<Script, std::string> script =
        parse_script(GetParam().line, FOLDER, WatcherKind::tlkwatch);
    ASSERT_TRUE(script.ok()) << script.error();
    ASSERT_EQ(script->size(), 1u);
    EXPECT_EQ((*script)[0].action, GetParam().action);
    EXPECT_EQ((*script)[0].arguments, ScriptArguments{GetParam().expected});
}

atalk::FaultSetting chance(double probability) {
    return atalk::FaultSetting{probability, 0};
}

atalk::FaultSetting next(std::uint32_t frames) {
    return atalk::FaultSetting{0.0, frames};
}

INSTANTIATE_TEST_SUITE_P(
    EveryForm, NetworkActions,
    testing::Values(
        NetworkLine{"1s center refuse-version open", "center refuse-version",
                    CenterRefuseVersion{CenterStep::open, 1}},
        NetworkLine{"1s center refuse-version begin count=3", "center refuse-version",
                    CenterRefuseVersion{CenterStep::begin, 3}},
        NetworkLine{"1s center status query -5", "center status",
                    CenterFailRequest{CenterRequest::query, -5, 1}},
        NetworkLine{"1s center status mail 0x7FFF count=2", "center status",
                    CenterFailRequest{CenterRequest::mail, 0x7FFF, 2}},
        NetworkLine{"1s center status begin -32768", "center status",
                    CenterFailRequest{CenterRequest::begin, -32768, 1}},
        NetworkLine{"1s center silent 90s", "center silent", CenterSilent{90 * SECOND}},
        NetworkLine{"1s center away 2m", "center away", CenterAway{120 * SECOND}},
        NetworkLine{"1s center drop-next", "center drop-next", CenterDropNext{}},
        NetworkLine{"1s center repeat-next", "center repeat-next", CenterRepeatNext{}},
        NetworkLine{"1s center probe 4294967295", "center probe", CenterProbe{4294967295u}},
        NetworkLine{"1s net loss 0.25", "net loss", NetFault{atalk::FaultKind::loss, chance(0.25)}},
        NetworkLine{"1s net dup 1", "net dup",
                    NetFault{atalk::FaultKind::duplication, chance(1.0)}},
        NetworkLine{"1s net reorder next=4", "net reorder",
                    NetFault{atalk::FaultKind::reordering, next(4)}},
        NetworkLine{"1s net corrupt 0", "net corrupt",
                    NetFault{atalk::FaultKind::corruption, chance(0.0)}},
        NetworkLine{"1s net delay 500ms", "net delay", NetDelay{SECOND / 2}},
        NetworkLine{"1s net partition on", "net partition", NetPartition{true}},
        NetworkLine{"1s net partition off", "net partition", NetPartition{false}}));

struct BadNetworkLine {
    const char* script;
    const char* message;
};

class BadNetworkLines : public testing::TestWithParam<BadNetworkLine> {};

TEST_P(BadNetworkLines, AreRefusedWithTheLineAndWhy) {
    const wire::Result<Script, std::string> script =
        parse_script(GetParam().script, FOLDER, WatcherKind::tlkwatch);
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfMistake, BadNetworkLines,
    testing::Values(
        BadNetworkLine{"1s center", "line 1: center needs 'refuse-version', 'status', 'silent', "
                                    "'away', 'drop-next', 'repeat-next' or 'probe'"},
        BadNetworkLine{"1s center reboot", "line 1: center needs 'refuse-version', 'status', "
                                           "'silent', 'away', 'drop-next', 'repeat-next' or "
                                           "'probe', not 'reboot'"},
        BadNetworkLine{"1s center refuse-version close",
                       "line 1: center refuse-version needs 'open' or 'begin', not 'close'"},
        BadNetworkLine{"1s center refuse-version open count=0",
                       "line 1: count needs a number 1..4294967295, not '0'"},
        BadNetworkLine{"1s center status fetch 2", "line 1: center status needs 'begin', "
                                                   "'query', 'notice' or 'mail', not 'fetch'"},
        BadNetworkLine{"1s center status query",
                       "line 1: center status needs a status -32768..32767"},
        BadNetworkLine{"1s center status query 32768",
                       "line 1: center status needs a status -32768..32767, not '32768'"},
        BadNetworkLine{"1s center status query -32769",
                       "line 1: center status needs a status -32768..32767, not '-32769'"},
        BadNetworkLine{"1s center silent", "line 1: center silent needs a duration, such as 2s"},
        BadNetworkLine{"1s center drop-next now",
                       "line 1: unexpected 'now' after center drop-next"},
        BadNetworkLine{"1s center probe -1",
                       "line 1: center probe needs a number 0..4294967295, not '-1'"},
        BadNetworkLine{"1s net loss 1.5",
                       "line 1: net loss needs a probability 0..1 or next=N, not '1.5'"},
        BadNetworkLine{"1s net dup -0.1",
                       "line 1: net dup needs a probability 0..1 or next=N, not '-0.1'"},
        BadNetworkLine{"1s net corrupt 1e-3",
                       "line 1: net corrupt needs a probability 0..1 or next=N, not '1e-3'"},
        BadNetworkLine{"1s net reorder next=0",
                       "line 1: next needs a number of frames 1..4294967295, not '0'"},
        BadNetworkLine{"1s net partition maybe",
                       "line 1: net partition needs 'on' or 'off', not 'maybe'"},
        BadNetworkLine{"1s net jitter 1", "line 1: net needs 'loss', 'dup', 'reorder', 'corrupt', "
                                          "'delay' or 'partition', not 'jitter'"}));

TEST(NetworkActions, AreTlkwatchsOnly) {
    for (const char* line : {"1s center drop-next", "1s net loss 0.5"}) {
        const wire::Result<Script, std::string> script =
            parse_script(line, FOLDER, WatcherKind::shrwatch);
        ASSERT_FALSE(script.ok()) << line;
        EXPECT_THAT(script.error(), HasSubstr("is an action of rizor tlkwatch only"));
    }
}

TEST(NetworkActions, ShareTheOtherActionsWithShrwatch) {
    const wire::Result<Script, std::string> script =
        parse_script("1s mail ALICE\n2s flags 7\n3s unload\n", FOLDER, WatcherKind::tlkwatch);
    ASSERT_TRUE(script.ok()) << script.error();
    EXPECT_EQ(script->size(), 3u);
}

struct Probability {
    const char* text;
    std::optional<double> value;
};

TEST(Probabilities, AreDecimalsFromZeroToOne) {
    const Probability cases[] = {{"0", 0.0},    {"1", 1.0},   {"0.5", 0.5}, {".25", 0.25},
                                 {"1.0", 1.0},  {"1.01", {}}, {"", {}},     {".", {}},
                                 {"0.5.1", {}}, {"+0.5", {}}, {"0x1", {}},  {" 0.5", {}},
                                 {"nan", {}},   {"inf", {}}};
    for (const Probability& c : cases) {
        const wire::Result<double, std::string> parsed = parse_probability(c.text);
        EXPECT_EQ(parsed.ok(), c.value.has_value()) << "'" << c.text << "'";
        if (parsed.ok() && c.value) {
            EXPECT_DOUBLE_EQ(*parsed, *c.value) << c.text;
        }
    }
}

} // namespace
