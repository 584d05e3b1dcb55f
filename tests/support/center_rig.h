// TLKWATCH at work as a user has it: started by the launcher on a workstation whose driver is
// on an in-process segment, with the mail center's packet server on the same segment serving
// the mailbox store of a temporary drive (mailbox 1 made). Tests post mail into the store and
// look at what the user sees on the top row and at the packets on the segment.
#pragma once

#include "atalk_card/driver.h"
#include "center/mailbox_store.h"
#include "center/packet_server/mail_center.h"
#include "launcher/launcher.h"
#include "tests/support/fault_check.h"
#include "tests/support/temp_drive.h"
#include "tlkwatch/state.h"
#include "workstation/workstation.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct CenterRigOptions {
    atalk_card::DriverSettings driver;
    center::MailCenterSettings center; // root is the rig's drive
    launcher::LaunchSettings launch = center_launch();
    std::uint64_t segment_seed = 1;

    static launcher::LaunchSettings center_launch();
};

// A banner as the user saw it: the top row while it differed from the foreground's own.
struct SeenBanner {
    double start_ms;
    std::string text; // the longest stretch of the banner's text seen at once
};

// A mail-center packet on the segment, as the trace shows it.
struct SeenPacket {
    double t_ms;
    bool from_tlkwatch;
    std::uint8_t type;
    std::uint16_t session;
    std::uint16_t peer_session;
    std::uint32_t sequence;
    std::string data; // hex
};

// At its end the rig checks that no fault was reported (tests/support/fault_check.h).
class CenterRig {
public:
    explicit CenterRig(CenterRigOptions options = {});
    ~CenterRig();
    // The test provokes faults and asserts on them itself.
    void expect_faults() { end_check_.expect_faults(); }

    workstation::Workstation& ws() { return ws_; }
    machine::Machine& m() { return ws_.machine(); }
    center::MailCenter& center() { return *center_; }
    center::MailboxStore& store() { return store_; }
    const launcher::StartReport& report() const { return report_; }
    const tlkwatch::TlkData& data();
    std::uint16_t state() { return data().session.session_state; }

    // The PC switched off without a word to the center and booted again at the same time of
    // day: TLKWATCH unloaded while the center is cut off the segment (so its MC_RESET is lost)
    // and started again with the clock set back to its first start. The driver keeps its node
    // and gives the same socket, so the center meets the same address and session word again.
    void start_again();

    void run_seconds(double seconds);
    // The server stops, as a killed `urezad serve` would, and starts again on another node
    // with the same store; it has registered its name when this returns.
    void restart_center_on(std::uint8_t node);
    // Runs on to the next tick of TLKWATCH's timer and half a second past it.
    void run_to_next_poll();

    std::vector<SeenBanner> banners();
    std::vector<SeenPacket> packets();
    std::vector<SeenPacket> packets_since(double t_ms);

private:
    test_support::TempDrive drive_;
    center::MailboxStore store_;
    workstation::Workstation ws_;
    center::MailCenterSettings center_settings_;
    std::unique_ptr<atalk::Link> center_link_;
    std::unique_ptr<center::MailCenter> center_;
    // Servers that have stopped: kept, since the clock may still run events they scheduled.
    std::vector<std::unique_ptr<atalk::Link>> old_links_;
    std::vector<std::unique_ptr<center::MailCenter>> old_centers_;
    launcher::LaunchSettings launch_;
    std::uint32_t start_ticks_ = 0; // the BIOS tick count when TLKWATCH was first started
    launcher::StartReport report_;
    test_support::FaultCheck end_check_;
};

// Every banner the top row showed in a machine's run, from its trace: any watcher's.
std::vector<SeenBanner> seen_banners(machine::Machine& m);

// The banner texts TLKWATCH composes.
std::string mail_banner(const std::string& sender);
std::string notice_banner(const std::string& text);

} // namespace test_support
