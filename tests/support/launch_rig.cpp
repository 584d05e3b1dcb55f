/*
 * Builds a workstation and, when it has a network segment, a second node that holds the center's
 * name, then starts TLKWATCH and keeps the launcher's report. The order matters: nodes settle
 * their numbers, the name is registered, the test's hook runs, and only then does the launcher
 * start the program. The later queries work from the PSP in that report.
 */
#include "tests/support/launch_rig.h"

#include "atalk/entity.h"
#include "tests/support/driver_under_test.h"
#include "tlkwatch/image.h"
#include "tlkwatch/state.h"

#include <gtest/gtest.h>

namespace test_support {

namespace {

constexpr std::uint8_t CENTER_NODE = 200;

workstation::WorkstationConfig config_for(const LaunchOptions& options) {
    workstation::WorkstationConfig config;
    config.pc.start = options.time;
    config.dos.start_date = options.date;
    // Without a driver the network stays unset, and the constructor makes the center's node only
    // if it finds a segment.
    if (options.driver)
        config.atalk = workstation::AtalkNetwork{.driver = *options.driver,
                                                 .driver_kind = driver_under_test()};
    return config;
}

} // namespace

launcher::LaunchSettings LaunchOptions::default_launch() {
    launcher::LaunchSettings launch;
    launch.zone_name = "Sales";
    launch.center_id = {'0', '0', '0', '0', '1', '2', '3', '4'};
    launch.mailbox_id = {'0', '0', '0', '0', '0', '0', '0', '1'};
    return launch;
}

LaunchRig::LaunchRig(LaunchOptions options) : ws_(config_for(options)) {
    if (ws_.segment() != nullptr) {
        center_link_ = ws_.segment()->attach();
        center_ = std::make_unique<atalk::Node>(
            ws_.network_clock(), *center_link_,
            atalk::NodeSettings{.preferred_node = CENTER_NODE, .server = true, .seed = 7});
        center_nbp_ =
            std::make_unique<atalk::NbpService>(ws_.network_clock(), *center_, nullptr, "");
        center_->start();
    }
    ws_.foreground().draw_screen();
    run_seconds(3); // the nodes take their numbers
    center_name_ = options.center_name;
    if (center_ && options.center_name) {
        // The handler drops what arrives, which keeps the center silent; the socket number given
        // is kept because the name is registered on it.
        center_socket_ = *center_->open_socket(0, [](const atalk::ReceivedDdp&) {});
        EXPECT_EQ(
            center_nbp_->register_name(*atalk::parse_entity(*options.center_name), center_socket_),
            atalk::RegisterError::none);
    }
    // The name is already registered here, so the hook can call forget_center_name() to make the
    // launch meet a lookup nobody answers.
    if (options.before_start)
        options.before_start(*this);
    report_ = ws_.launcher().start(tlkwatch::tlkwatch_image(), options.launch);
}

LaunchRig::~LaunchRig() {
    end_check_.at_end(m().faults());
}

void LaunchRig::forget_center_name() {
    // Needs both a driver and a center name in the options; otherwise the test fails here before a
    // null service is used.
    ASSERT_TRUE(center_nbp_ && center_name_);
    EXPECT_TRUE(center_nbp_->remove_name(*atalk::parse_entity(*center_name_)));
}

std::vector<std::uint8_t> LaunchRig::launch_block() {
    std::vector<std::uint8_t> bytes;
    // The 16-bit offset lets the loop pass 0xFF and stop, giving 128 bytes.
    for (std::uint16_t offset = 0x80; offset <= 0xFF; ++offset)
        bytes.push_back(m().memory().read8(pc::FarAddress{report_.psp, offset}.linear()));
    return bytes;
}

std::uint16_t LaunchRig::data_segment() const {
    // The PSP takes 0x10 paragraphs and the code follows it, then the data. With the PSP at 0x1000
    // and 0x2000 bytes of code, the data is at 0x1000 + 0x10 + 0x200 = 0x1210. This counts on the
    // code filling whole paragraphs.
    return static_cast<std::uint16_t>(report_.psp + 0x10 + tlkwatch::CODE_BYTES / 16);
}

void LaunchRig::run_seconds(double seconds) {
    ws_.foreground().run_until(m().now() +
                               static_cast<std::uint64_t>(seconds * machine::PIT_INPUT_HZ));
}

} // namespace test_support
