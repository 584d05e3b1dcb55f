// TLKWATCH started by the launcher as a user starts it: a workstation whose AppleTalk driver is
// on an in-process segment, a host node beside it standing for the mail center's name (it
// registers the name and otherwise stays quiet), and the launch block the test chooses.
#pragma once

#include "atalk/nbp_service.h"
#include "atalk/node.h"
#include "atalk_card/driver.h"
#include "launcher/launcher.h"
#include "tests/support/fault_check.h"
#include "workstation/workstation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace test_support {

class LaunchRig;

struct LaunchOptions {
    // None: no driver is loaded at all.
    std::optional<atalk_card::DriverSettings> driver = atalk_card::DriverSettings{};
    // The name the center's node registers; none: nobody answers the lookup.
    std::optional<std::string> center_name = "00001234:KelvoMC";
    launcher::LaunchSettings launch = default_launch();
    dos::DosDate date{};
    machine::TimeOfDay time{8, 0, 0};
    // Run just before the launcher starts TLKWATCH.
    std::function<void(LaunchRig&)> before_start;

    static launcher::LaunchSettings default_launch();
};

// At its end the rig checks that no fault was reported (tests/support/fault_check.h).
class LaunchRig {
public:
    explicit LaunchRig(LaunchOptions options = {});
    ~LaunchRig();
    // The test provokes faults and asserts on them itself.
    void expect_faults() { end_check_.expect_faults(); }

    workstation::Workstation& ws() { return ws_; }
    machine::Machine& m() { return ws_.machine(); }
    const launcher::StartReport& report() const { return report_; }
    // The launch block as it stands now, PSP offsets 0x80..0xFF.
    std::vector<std::uint8_t> launch_block();
    // The data segment of the copy started, by the layout DOS gave it.
    std::uint16_t data_segment() const;
    void run_seconds(double seconds);

    atalk::Node* center() { return center_.get(); }
    // The center's node removes its name: lookups from then on find nobody, after all their
    // retries.
    void forget_center_name();

private:
    workstation::Workstation ws_;
    std::unique_ptr<atalk::Link> center_link_;
    std::unique_ptr<atalk::Node> center_;
    std::unique_ptr<atalk::NbpService> center_nbp_;
    std::uint8_t center_socket_ = 0;
    std::optional<std::string> center_name_;
    launcher::StartReport report_;
    test_support::FaultCheck end_check_;
};

} // namespace test_support
