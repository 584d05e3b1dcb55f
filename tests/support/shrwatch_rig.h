// A workstation with SHRWATCH's mailbox on drive F: and the user's program in the foreground,
// started by the launcher as it would be on the LAN.
#pragma once

#include "launcher/launcher.h"
#include "tests/support/fault_check.h"
#include "tests/support/mailbox_fixture.h"
#include "workstation/workstation.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The problem banner as it starts on the top row, and the poll period in ticks.
constexpr const char* PROBLEM =
    "* * * You cannot receive Alerts because of a Dedozov Urezad problem";
constexpr std::uint64_t POLL_TICKS = 1000;

struct RigOptions {
    machine::Adapter adapter = machine::Adapter::cga;
    std::uint8_t dos_major = 3;
    std::uint8_t dos_minor = 30;
    std::uint8_t flags = 0x06;
    std::uint8_t launch_marker = 1;
    std::uint32_t seen_mail_id = 0;
    std::uint32_t seen_notice_id = 0;
    std::optional<std::uint16_t> free_paragraphs;
    // The launch block's 24 path bytes as given, instead of the mailbox's path.
    std::optional<std::array<std::uint8_t, 24>> raw_mailbox_path;
    bool trace_dos = true;
    // Each file call's wait on drive F:, as the network answers it; the suite's latency
    // (drive_latency_ms()) unless a test sets its own.
    std::optional<double> latency_ms;
};

// The latency at which this run of the suite has drive F: answer each file call: 0 unless the
// run was started with SHRWATCH_DRIVE_LATENCY_MS set (tests/shrwatch/CMakeLists.txt runs the
// suites that go through the drive at a table of latencies).
double drive_latency_ms();

// At its end the rig checks that no fault was reported (tests/support/fault_check.h).
class Rig {
public:
    explicit Rig(const RigOptions& options = {});
    ~Rig();
    // The test provokes faults and asserts on them itself.
    void expect_faults() { end_check_.expect_faults(); }

    MailboxDirs dirs;
    workstation::Workstation& ws() { return *ws_; }
    machine::Machine& machine() { return ws_->machine(); }

    launcher::StartReport start();
    std::uint16_t psp() const { return started_.psp; }

    // The foreground waits for keys through DOS for that long.
    void wait_seconds(double seconds);
    void wait_ticks(std::uint64_t ticks);

    std::vector<nlohmann::json> events(const std::string& ev) const;
    // Runs of the worker: each makes SHRWATCH's PSP current once.
    int worker_runs() const { return static_cast<int>(worker_ticks().size()); }
    // The tick at which each run began.
    std::vector<std::uint64_t> worker_ticks() const;
    // The tick at which each run ended (SHRWATCH gave the PSP back): the same tick when drive
    // F: answers at once, ticks later on a slow network.
    std::vector<std::uint64_t> worker_end_ticks() const;
    // Waits tick by tick until `runs` runs have ended (for at most 100 ticks).
    void wait_for_runs_ended(std::size_t runs);
    // Whether any frame of the top row started with `text`.
    bool row_started_with(const std::string& text) const;
    // How many times the top row left the foreground's own picture.
    int banners() const;
    // How many times the top row began to show frames that start with `text`.
    int banners_starting_with(const std::string& text) const;
    int problem_banners() const { return banners_starting_with(PROBLEM); }
    std::string top_row_now() const;
    std::vector<std::uint32_t> tone_hz() const;

private:
    RigOptions options_;
    std::unique_ptr<workstation::Workstation> ws_;
    launcher::StartReport started_;
    std::string screen_row_;
    test_support::FaultCheck end_check_;
};

// Whether some frame of the top row showed `text` from column 0 and, to its right, exactly the
// characters of `own_cells` (a `top_row_now()` from before the banner): all of the text and
// nothing after it.
bool row_showed_exactly(const Rig& rig, const std::string& text, const std::string& own_cells);
// Whether a text longer than the row went through it whole: every run of 80 of its characters
// filled the row in some frame.
bool row_scrolled_through(const Rig& rig, const std::string& text);

} // namespace test_support
