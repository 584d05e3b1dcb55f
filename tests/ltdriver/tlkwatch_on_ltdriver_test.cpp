// TLKWATCH started by the launcher on a workstation whose AppleTalk driver is LTDRIVER, loaded
// before it on COM1, with the serial link's far end bridging to the in-process segment where
// the mail center's node registers its name: TLKWATCH finds the driver by its signature, opens
// its socket, looks the center up and stays resident, and its timer and polls then run on
// LTDRIVER's call-backs as they do on the driver stand-in, with the machine's detectors silent.
#include "atalk_card/driver_trace.h"
#include "atalk_card/serial_in_pc.h"
#include "ltdriver/program.h"
#include "machine/uart.h"
#include "tests/support/launch_rig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

using ::testing::HasSubstr;

// The mail center's node in the launch rig.
constexpr std::uint8_t CENTER_NODE = 200;

bool to_the_center(const atalk::Frame& f) {
    // A long header (TLKWATCH asks for a checksum) of the mail center's DDP type.
    return f.size() > 15 && f[0] == CENTER_NODE && f[2] == 0x02 && f[15] == 0xA8;
}

// The same run on the driver stand-in: the packets TLKWATCH sends the center in 120 s.
int packets_with_the_stand_in() {
    int count = 0;
    std::unique_ptr<atalk::Link> port;
    test_support::LaunchOptions options;
    options.before_start = [&](test_support::LaunchRig& r) {
        port = r.ws().segment()->attach();
        port->set_receiver([&](const atalk::Frame& f) { count += to_the_center(f) ? 1 : 0; });
    };
    test_support::LaunchRig rig(options);
    EXPECT_TRUE(rig.report().resident);
    rig.run_seconds(120);
    port.reset(); // before the segment goes with the rig
    return count;
}

struct TlkwatchOnLtdriver : ::testing::Test {
    std::unique_ptr<machine::Uart> uart;
    std::unique_ptr<atalk::Link> serial_port;
    std::unique_ptr<atalk_card::SerialLinkInPc> far_end;
    std::unique_ptr<atalk::Link> listening_port;
    std::unique_ptr<atalk_card::DriverTrace> driver_trace;
    // Frames on the segment from LTDRIVER's node to the center's: TLKWATCH's packets.
    int to_center = 0;
    dos::ExecResult driver;
    std::optional<test_support::LaunchRig> rig;

    void TearDown() override {
        // The far end lets go of the UART, and the ports of the segment, while the machine
        // and the segment are still there.
        far_end.reset();
        driver_trace.reset();
        listening_port.reset();
        serial_port.reset();
        rig.reset();
        uart.reset();
    }

    void load_ltdriver(test_support::LaunchRig& r) {
        workstation::Workstation& ws = r.ws();
        uart = std::make_unique<machine::Uart>(ws.machine(), machine::COM1,
                                               machine::UartModel::ns16550a);
        serial_port = ws.segment()->attach();
        listening_port = ws.segment()->attach();
        listening_port->set_receiver(
            [this](const atalk::Frame& f) { to_center += to_the_center(f) ? 1 : 0; });
        far_end = std::make_unique<atalk_card::SerialLinkInPc>(*uart, *serial_port);
        // The far end's no-ops and bitmap come once the driver has opened the port.
        ws.machine().schedule(ws.machine().now() + machine::PIT_INPUT_HZ / 2,
                              [this] { far_end->reconnect(); });
        std::uint8_t tail[128] = {};
        const char arguments[] = " /COM:1 /INT:0x5C";
        tail[0] = sizeof arguments - 1;
        std::memcpy(tail + 1, arguments, sizeof arguments - 1);
        tail[sizeof arguments] = '\r';
        driver = ws.dos().exec(ltdriver::ltdriver_image(), tail);
        // Its stores into its callers' memory only where they named.
        driver_trace = std::make_unique<atalk_card::DriverTrace>(ws.machine(), 0x5C);
        ws.dos().declare_driver(driver.psp_segment, [this](std::uint32_t first, std::uint32_t end) {
            return driver_trace->named_by_callers(first, end);
        });
    }
};

TEST_F(TlkwatchOnLtdriver, StartsStaysResidentAndPollsOnTheDriversCallBacks) {
    test_support::LaunchOptions options;
    options.driver = atalk_card::DriverSettings{.vector = std::nullopt}; // no stand-in
    options.before_start = [this](test_support::LaunchRig& r) { load_ltdriver(r); };
    rig.emplace(options);
    ASSERT_TRUE(driver.resident) << rig->ws().dos().console_output();
    EXPECT_THAT(rig->ws().dos().console_output(), HasSubstr("LTDRIVER: node 0."));
    const launcher::StartReport& report = rig->report();
    EXPECT_TRUE(report.resident) << report.console;
    EXPECT_EQ(report.exit_code, 0) << report.console;
    EXPECT_EQ(to_center, 0);
    // The first poll goes when the timer's first period is over: a datagram LTDRIVER put on
    // the line. The center's node answers nothing, so the session waits on its timer.
    rig->run_seconds(120);
    EXPECT_EQ(to_center, packets_with_the_stand_in());
    EXPECT_GE(to_center, 1);
}

} // namespace
