// TLKWATCH started by the launcher: each way its start-up ends, what it leaves in the launch
// block, the values it reads from it, and the unload routine the launcher calls later.
#include "tests/support/driver_under_test.h"
#include "tests/support/launch_rig.h"

#include "atalk_card/driver_status.h"
#include "launcher/launch_settings.h"
#include "machine/bios.h"
#include "machine/bios_data_area.h"
#include "tlkwatch/start_up.h"
#include "tlkwatch/state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using test_support::LaunchOptions;
using test_support::LaunchRig;
using namespace atalk_card;

constexpr const char* ACTIVE = "RIZOR is now active ";
constexpr const char* DIRECT = "Run RIZOR; do not run TLKWATCH directly ";
constexpr const char* NO_DRIVER = "Your network adaptor software driver is missing or incomplete ";
constexpr const char* NOT_FOUND = "Dedozov Urezad not found ";

std::size_t at(std::uint16_t psp_offset) {
    return psp_offset - 0x80u;
}

std::vector<nlohmann::json> driver_commands(LaunchRig& rig, const std::string& command) {
    std::vector<nlohmann::json> found;
    for (const auto& e : rig.m().trace().events("driver"))
        if (e.contains("command") && !e.contains("callback") && e["command"] == command)
            found.push_back(e);
    return found;
}

std::size_t completions_after(LaunchRig& rig, double t_ms) {
    std::size_t n = 0;
    for (const auto& e : rig.m().trace().events("driver"))
        if (e.contains("callback") && e["callback"] == "completion" &&
            e["t_ms"].get<double>() >= t_ms)
            ++n;
    return n;
}

// Each way start-up can end, with what the user reads and what the launcher learns.
struct EndCase {
    const char* name;
    std::function<void(LaunchOptions&)> arrange;
    std::string console;
    std::uint8_t exit_code;
    bool resident;
    // The marker "RAZO", FLAG_ACTIVE and the unload hook are in the block.
    bool marked;
};

class StartUpEnds : public testing::TestWithParam<EndCase> {};

TEST_P(StartUpEnds, WithItsMessageAndExitCode) {
    const EndCase& c = GetParam();
    LaunchOptions options;
    c.arrange(options);
    if (options.driver && test_support::asks_for_failures(*options.driver))
        NEEDS_THE_STAND_IN("failure settings");
    LaunchRig rig(options);
    const launcher::StartReport& report = rig.report();

    EXPECT_EQ(report.error, 0);
    EXPECT_EQ(report.console, c.console);
    EXPECT_EQ(report.exit_code, c.exit_code);
    EXPECT_EQ(report.resident, c.resident);
    const std::vector<std::uint8_t> block = rig.launch_block();
    const std::string marker(block.begin() + at(0xF9), block.begin() + at(0xFD));
    EXPECT_EQ(marker == "RAZO", c.marked) << marker;
    EXPECT_EQ((block[at(0xFD)] & 0x01) != 0, c.marked);
    const std::uint16_t hook_offset =
        static_cast<std::uint16_t>(block[at(0x9F)] | block[at(0xA0)] << 8);
    EXPECT_EQ(hook_offset == tlkwatch::TLK_UNLOAD_OFFSET, c.marked);
    // A program that ends leaves no socket open and no timer armed: the driver's detectors
    // would say so, and the rig's end check fail.
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StartUpEnds,
    testing::Values(
        EndCase{"AllWell", [](LaunchOptions&) {}, ACTIVE, 0, true, true},
        EndCase{"NotStartedByTheLauncher", [](LaunchOptions& o) { o.launch.launch_marker = 0; },
                DIRECT, 7, false, false},
        EndCase{"NoDriver", [](LaunchOptions& o) { o.driver.reset(); }, NO_DRIVER, 5, false, false},
        EndCase{"DriverOutsideTheVectorsSearched",
                [](LaunchOptions& o) { o.driver->vector = 0x70; }, NO_DRIVER, 5, false, false},
        EndCase{"NetworkInformationNotProcessed",
                [](LaunchOptions& o) { o.driver->network_info_status = STATUS_NOT_PROCESSED; }, "",
                1, false, true},
        EndCase{"NetworkCannotBeInitialised",
                [](LaunchOptions& o) {
                    o.driver->network_info_status = STATUS_NOT_INITIALISED;
                    o.driver->initialise_status = -0x0105; // low byte 0xFB
                },
                "", 0xFB, false, true},
        EndCase{"SocketRefused",
                [](LaunchOptions& o) { o.driver->socket_open_status = atalk_card::STATUS_REFUSED; },
                NO_DRIVER, 5, false, true},
        EndCase{"NobodyAnswersTheLookup", [](LaunchOptions& o) { o.center_name.reset(); },
                NOT_FOUND, 6, false, true},
        EndCase{"LookupFails", [](LaunchOptions& o) { o.driver->lookup_status = -9; }, NOT_FOUND, 6,
                false, true},
        EndCase{"AnotherCenterAnswers",
                [](LaunchOptions& o) { o.center_name = "00001235:KelvoMC"; }, NOT_FOUND, 6, false,
                true},
        EndCase{"TimerRefused",
                [](LaunchOptions& o) { o.driver->timer_status = atalk_card::STATUS_REFUSED; },
                NO_DRIVER, 5, false, true}),
    [](const testing::TestParamInfo<EndCase>& instance) {
        return std::string(instance.param.name);
    });

TEST(StartUp, NotStartedByTheLauncherLeavesTheLaunchBlockAsItWas) {
    LaunchOptions options;
    options.launch.launch_marker = 0;
    LaunchRig rig(options);
    const launcher::LaunchBlockBytes written = launcher::build_launch_block(options.launch);
    EXPECT_EQ(rig.launch_block(), std::vector<std::uint8_t>(written.begin(), written.end()));
}

TEST(StartUp, ClosesTheSocketBeforeSayingTheCenterWasNotFound) {
    LaunchOptions options;
    options.center_name.reset();
    LaunchRig rig(options);
    // The events in the order they happened: the close, then the message.
    std::vector<std::string> order;
    bool started = false; // what the driver printed at boot is not TLKWATCH's
    for (const auto& e : rig.m().trace().events()) {
        started = started || (e["ev"] == "exec" && e.value("program", "") == "TLKWATCH");
        if (e["ev"] == "driver" && e.value("command", "") == "0021" && !e.contains("callback"))
            order.push_back("close");
        if (e["ev"] == "console" && started)
            order.push_back(e["text"]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"close", NOT_FOUND}));
}

TEST(StartUp, ReadsTheLaunchValuesAndStaysResidentWithoutItsStack) {
    LaunchOptions options;
    options.launch.center_id = {'0', '0', '0', '0', '1', '2', '3', '4'};
    options.launch.mailbox_id = {'0', '0', '0', '0', '0', '0', '1', 'f'};
    options.launch.fetch_word = -3;
    // The bytes after each id are not digits of it.
    options.launch.written_last = {{0xE9, {'F'}}, {0xF3, {'7'}}};
    LaunchRig rig(options);
    ASSERT_TRUE(rig.report().resident);
    const auto& d = *reinterpret_cast<const tlkwatch::TlkData*>(
        rig.m().memory().host_pointer(static_cast<std::uint32_t>(rig.data_segment()) << 4));
    EXPECT_EQ(d.center_id, 0x1234u);
    EXPECT_EQ(d.session.mailbox_id, 16u + 47u); // a lower-case digit counts from "0"
    EXPECT_EQ(d.session.fetch_word, -3);
    // From the PSP to the end of the static data, rounded up to a paragraph; not the stack.
    const std::uint32_t static_end =
        (rig.data_segment() - rig.report().psp) * 16u + sizeof(tlkwatch::TlkData);
    EXPECT_EQ(rig.report().paragraphs, (static_end + 15) / 16);
    EXPECT_LT(rig.report().paragraphs * 16u, static_end + tlkwatch::STACK_BYTES - 16u);
}

struct ZoneCase {
    const char* name;
    std::vector<std::uint8_t> bytes; // from PSP 0xA9
    std::vector<std::uint8_t> after; // the same bytes after start-up
};

class ZonePreparation : public testing::TestWithParam<ZoneCase> {};

TEST_P(ZonePreparation, EveryMarkWithinTheStretchBecomesNul) {
    LaunchOptions options;
    LaunchRig rig(options);
    ASSERT_TRUE(rig.report().resident);
    const std::uint16_t psp = rig.report().psp;
    machine::Memory& memory = rig.m().memory();
    const ZoneCase& c = GetParam();
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
        memory.write8(pc::FarAddress{psp, static_cast<std::uint16_t>(0xA9 + i)}.linear(),
                      c.bytes[i]);
    tlkwatch::prepare_zone_name(rig.m(), pc::FarAddress{psp, 0xA9});
    for (std::size_t i = 0; i < c.after.size(); ++i)
        EXPECT_EQ(memory.read8(pc::FarAddress{psp, static_cast<std::uint16_t>(0xA9 + i)}.linear()),
                  c.after[i])
            << "byte " << i;
}

std::vector<std::uint8_t> filled(std::size_t count, std::uint8_t value) {
    return std::vector<std::uint8_t>(count, value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZonePreparation,
    testing::Values(ZoneCase{"MarkAfterFiveLetters",
                             {'S', 'a', 'l', 'e', 's', 2},
                             {'S', 'a', 'l', 'e', 's', 0}},
                    ZoneCase{"NulLeftAlone",
                             {'S', 'a', 'l', 'e', 's', 0, 'x'},
                             {'S', 'a', 'l', 'e', 's', 0, 'x'}},
                    ZoneCase{"MarksFurtherOnToo",
                             {'O', 'p', 's', 2, 'x', 2, 2, 'y'},
                             {'O', 'p', 's', 0, 'x', 0, 0, 'y'}},
                    // Each mark takes two of the 34 steps (replaced, then passed as a NUL): the
                    // stretch shortens to 17 bytes.
                    ZoneCase{"EachMarkShortensTheStretch", filled(20, 2),
                             [] {
                                 std::vector<std::uint8_t> v(20, 2);
                                 std::fill(v.begin(), v.begin() + 17, 0);
                                 return v;
                             }()},
                    // No mark: 34 bytes passed; the 35th (0xCB) is beyond the stretch.
                    ZoneCase{"NeverPastTheStretch",
                             [] {
                                 std::vector<std::uint8_t> v(34, 'z');
                                 v.push_back(2);
                                 return v;
                             }(),
                             [] {
                                 std::vector<std::uint8_t> v(34, 'z');
                                 v.push_back(2);
                                 return v;
                             }()}),
    [](const testing::TestParamInfo<ZoneCase>& instance) {
        return std::string(instance.param.name);
    });

TEST(StartUp, TheZoneMarkIsGoneAndTheSeenIdsUnderALongZoneAreBack) {
    LaunchOptions options;
    options.launch.zone_name = "Engineering";
    options.launch.seen_mail_id = 0x11223344;
    options.launch.seen_notice_id = 0x55667788;
    LaunchRig rig(options);
    ASSERT_TRUE(rig.report().resident);
    const std::vector<std::uint8_t> block = rig.launch_block();
    EXPECT_EQ(block[at(0xAE)], 0x44);
    EXPECT_EQ(block[at(0xB5)], 0x55);
    // The first lookup named the zone in full: the center answered it.
    EXPECT_EQ(rig.report().console, ACTIVE);
}

struct HexCase {
    const char* digits;
    std::uint32_t value;
};

TEST(ParseHex8, AddsTheDigitValuesWithoutChecking) {
    const HexCase cases[] = {
        {"0000001F", 31},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"0000001f", 63},
        {"12345678", 0x12345678},
        {"0000000G", 16},
        {"0000000/", 0xFFFFFFFF},
        {"000000af", 0x2A0 + 47}, // added, not ORed: 0x2A0 | 0x2F would be 0x2AF
        // 0x80..0xFF are negative: byte - 48.
        {"0000000\xC8", static_cast<std::uint32_t>(static_cast<std::int8_t>(0xC8) - 48)},
    };
    LaunchRig rig;
    machine::Machine& m = rig.m();
    for (const HexCase& c : cases) {
        const pc::FarAddress at{0x0050, 0x0000};
        for (int i = 0; i < 8; ++i)
            m.memory().write8(at.plus(static_cast<std::uint16_t>(i)).linear(),
                              static_cast<std::uint8_t>(c.digits[i]));
        std::uint32_t result = 0xDEADBEEF;
        tlkwatch::parse_hex8(m, at, &result);
        EXPECT_EQ(result, c.value) << c.digits;
    }
}

struct ClockCase {
    resident::DosDateTime now;
    std::uint16_t session_id;
};

TEST(SessionId, IsTheSquareOfTheLowSixteenBitsOfTheSecondsSince1970) {
    // Expected values from the calendar: 1980-01-01 06:24:10 is 65536 * 4814 + 10 seconds.
    const ClockCase cases[] = {
        {{1980, 1, 1, 6, 24, 10}, 100},   {{1980, 1, 1, 0, 0, 0}, 0},
        {{2000, 2, 29, 12, 0, 0}, 36864}, {{2000, 3, 1, 0, 0, 1}, 64257},
        {{1996, 7, 4, 8, 30, 0}, 4160},   {{2099, 12, 31, 23, 59, 59}, 20993},
    };
    for (const ClockCase& c : cases)
        EXPECT_EQ(tlkwatch::session_id_from(c.now), c.session_id)
            << c.now.year << "-" << int(c.now.month) << "-" << int(c.now.day);
}

TEST(SessionId, ComesFromTheDosClockAtStartUp) {
    LaunchOptions options;
    options.date = dos::DosDate{1980, 1, 1};
    // How long the PC takes from power-on to the launch depends on its driver (LTDRIVER goes
    // resident at boot only once it has its node), so the clock is set just before the launch,
    // as a user would set it, to a time far from the one it booted at: half a second into
    // 06:24:10, which start-up reads at once.
    options.before_start = [](LaunchRig& rig) {
        constexpr std::uint32_t HALF_A_SECOND_OF_TICKS = 9;
        rig.m().memory().write32(machine::bda::at(machine::bda::TICK_COUNT),
                                 machine::Bios::ticks_for({6, 24, 10}) + HALF_A_SECOND_OF_TICKS);
    };
    LaunchRig rig(options);
    ASSERT_TRUE(rig.report().resident);
    const auto& d = *reinterpret_cast<const tlkwatch::TlkData*>(
        rig.m().memory().host_pointer(static_cast<std::uint32_t>(rig.data_segment()) << 4));
    EXPECT_EQ(d.session.session_id, 100);
}

TEST(StartUp, ACtrlBreakDuringStartUpIsIgnored) {
    LaunchOptions options;
    // Pressed while the lookup waits for the center's answer; DOS sees it at the next call.
    options.before_start = [](LaunchRig& rig) {
        rig.m().schedule(rig.m().now() + machine::PIT_INPUT_HZ / 1000,
                         [&rig] { rig.ws().dos().press_ctrl_break(); });
    };
    LaunchRig rig(options);
    EXPECT_TRUE(rig.report().resident);
    EXPECT_EQ(rig.report().console, "^C\r\n" + std::string(ACTIVE));
    rig.run_seconds(60);
}

// --- unloading -------------------------------------------------------------------------------

const tlkwatch::TlkData& data_of(LaunchRig& rig) {
    return *reinterpret_cast<const tlkwatch::TlkData*>(
        rig.m().memory().host_pointer(static_cast<std::uint32_t>(rig.data_segment()) << 4));
}

// The mail-center packets TLKWATCH put on the segment since `t_ms`, as "type>node:socket".
std::vector<std::string> sent_since(LaunchRig& rig, double t_ms) {
    std::vector<std::string> out;
    const std::uint8_t center = rig.center()->node_number();
    for (const auto& e : rig.m().trace().events("packet"))
        if (e.contains("mc") && e["t_ms"].get<double>() >= t_ms && e["llap"]["src"] != center)
            out.push_back(std::to_string(e["mc"]["type"].get<int>()) + ">" +
                          e["dst"].get<std::string>());
    return out;
}

TEST(Unload, StopsTheDriverCallingInAndLetsTheLauncherFreeTheMemory) {
    LaunchRig rig;
    ASSERT_TRUE(rig.report().resident);
    rig.run_seconds(5);
    const double before = rig.m().now_ms();
    const tlkwatch::AtAddress server = data_of(rig).session.server_address;
    const launcher::UnloadReport unloaded = rig.ws().launcher().unload(rig.report().psp);
    EXPECT_EQ(unloaded.result, 0);
    EXPECT_TRUE(unloaded.freed);
    // The session is ended with the server first.
    rig.run_seconds(0.5);
    EXPECT_EQ(sent_since(rig, before),
              std::vector<std::string>{"4>0." + std::to_string(server.node) + ":" +
                                       std::to_string(server.socket)});
    EXPECT_EQ(driver_commands(rig, "0021").size(), 1u); // the socket closed
    EXPECT_EQ(driver_commands(rig, "0007").size(), 1u); // the timer cancelled
    rig.run_seconds(120);
    EXPECT_EQ(completions_after(rig, before), 0u);
    // A program freed with a socket open or a timer armed is a fault the driver reports, which
    // the rig's end check would find.
}

// A driver that refuses one of the unload's calls: the unload reports 1 and the memory stays.
struct RefusalCase {
    const char* name;
    std::optional<std::int16_t> atalk_card::DriverSettings::*refused;
    bool timer_left_alone; // the unload stops before it cancels the timer
    bool tick_calls_in;    // the driver still calls TLKWATCH back afterwards
};

class UnloadRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(UnloadRefused, ReportsOneAndKeepsTheMemory) {
    const RefusalCase& c = GetParam();
    NEEDS_THE_STAND_IN("refused socket closes and cancels");
    LaunchOptions options;
    (*options.driver).*c.refused = atalk_card::STATUS_REFUSED;
    LaunchRig rig(options);
    ASSERT_TRUE(rig.report().resident);
    const double before = rig.m().now_ms();
    const launcher::UnloadReport unloaded = rig.ws().launcher().unload(rig.report().psp);
    EXPECT_EQ(unloaded.result, 1);
    EXPECT_FALSE(unloaded.freed);
    if (c.timer_left_alone) {
        EXPECT_TRUE(driver_commands(rig, "0007").empty());
    }
    rig.run_seconds(100);
    if (c.tick_calls_in) {
        EXPECT_GE(completions_after(rig, before), 1u); // on_timer still runs
    } else {
        // The completion was cleared before the cancel: the tick still due calls nothing.
        EXPECT_EQ(completions_after(rig, before), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UnloadRefused,
    testing::Values(RefusalCase{"ASocketThatWillNotCloseLeavesTheTimerRunning",
                                &atalk_card::DriverSettings::socket_close_status, true, true},
                    RefusalCase{"ARefusedCancelLeavesNoTickCallingIn",
                                &atalk_card::DriverSettings::cancel_status, false, false}),
    [](const testing::TestParamInfo<RefusalCase>& instance) {
        return std::string(instance.param.name);
    });

// The session waits for a new lookup with its socket closed, reached as a user reaches it:
// the launcher clears FLAG_ACTIVE, or the server stops answering. The unload then closes
// nothing (the driver has that socket number back) and succeeds.
struct RelookupCase {
    const char* name;
    std::function<void(LaunchRig&)> arrange;
};

class UnloadInRelookup : public testing::TestWithParam<RelookupCase> {};

TEST_P(UnloadInRelookup, SucceedsWithoutClosingTheSocketAgain) {
    LaunchRig rig;
    ASSERT_TRUE(rig.report().resident);
    GetParam().arrange(rig);
    ASSERT_EQ(data_of(rig).session.session_state, tlkwatch::ST_RELOOKUP);
    ASSERT_EQ(data_of(rig).lookup_outstanding, 0);
    ASSERT_EQ(driver_commands(rig, "0021").size(), 1u) << "the tick's close";
    const double before = rig.m().now_ms();
    const launcher::UnloadReport unloaded = rig.ws().launcher().unload(rig.report().psp);
    EXPECT_EQ(unloaded.result, 0);
    EXPECT_TRUE(unloaded.freed);
    EXPECT_EQ(driver_commands(rig, "0021").size(), 1u) << "no close of a socket already closed";
    EXPECT_EQ(driver_commands(rig, "0007").size(), 1u);
    rig.run_seconds(200);
    EXPECT_TRUE(sent_since(rig, before).empty());
    EXPECT_EQ(completions_after(rig, before), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, UnloadInRelookup,
                         testing::Values(RelookupCase{"ActiveFlagCleared",
                                                      [](LaunchRig& rig) {
                                                          // Reset at the next tick, the socket
                                                          // closed at the one after.
                                                          rig.ws().launcher().set_flags(
                                                              rig.report().psp, 0x06);
                                                          rig.run_seconds(100);
                                                      }},
                                         RelookupCase{"ServerSilent",
                                                      [](LaunchRig& rig) {
                                                          // The center's node never answers
                                                          // MC_OPEN: the next tick gives up.
                                                          rig.run_seconds(50);
                                                      }}),
                         [](const testing::TestParamInfo<RelookupCase>& instance) {
                             return std::string(instance.param.name);
                         });

TEST(Unload, ASocketOpenedAgainAfterALookupIsClosed) {
    LaunchRig rig;
    ASSERT_TRUE(rig.report().resident);
    rig.run_seconds(140); // given up at 45 s, looked up at 90 s, opened again at 135 s
    ASSERT_EQ(data_of(rig).session.session_state, tlkwatch::ST_OPENING);
    ASSERT_EQ(driver_commands(rig, "0021").size(), 1u);
    const launcher::UnloadReport unloaded = rig.ws().launcher().unload(rig.report().psp);
    EXPECT_EQ(unloaded.result, 0);
    EXPECT_EQ(driver_commands(rig, "0021").size(), 2u);
    rig.run_seconds(100);
}

TEST(Unload, WhileTheDriverHoldsTheLookupIsRefusedAndChangesNothing) {
    LaunchRig rig;
    ASSERT_TRUE(rig.report().resident);
    rig.forget_center_name();
    rig.run_seconds(50); // the open went unanswered: ST_RELOOKUP
    // The next tick starts the lookup, which looks for nobody through all its retries.
    for (int i = 0; i < 2000 && data_of(rig).lookup_outstanding == 0; ++i)
        rig.run_seconds(0.05);
    ASSERT_EQ(data_of(rig).lookup_outstanding, 1);
    const double before = rig.m().now_ms();
    const auto closes = driver_commands(rig, "0021").size();
    const std::vector<std::uint8_t> block = rig.launch_block();
    const launcher::UnloadReport refused = rig.ws().launcher().unload(rig.report().psp);
    EXPECT_EQ(refused.result, 1);
    EXPECT_FALSE(refused.freed);
    EXPECT_EQ(driver_commands(rig, "0021").size(), closes);
    EXPECT_TRUE(driver_commands(rig, "0007").empty());
    EXPECT_EQ(rig.launch_block(), block);
    rig.run_seconds(5); // the lookup ends, and its completion finds the program whole
    EXPECT_TRUE(sent_since(rig, before).empty());
    EXPECT_EQ(data_of(rig).lookup_done, 1);
    EXPECT_EQ(data_of(rig).lookup_failed, 1);
    const launcher::UnloadReport unloaded = rig.ws().launcher().unload(rig.report().psp);
    EXPECT_EQ(unloaded.result, 0);
    EXPECT_TRUE(unloaded.freed);
    rig.run_seconds(200);
}

} // namespace
