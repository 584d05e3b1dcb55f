/*
 * Sets up a workstation and a mail center on one network segment, starts TLKWATCH there, and tells
 * from the machine's trace what was shown and sent. The constructor brings the center up before
 * the watcher, so that the watcher's first lookup can find it. Time passes only when the rig runs
 * the foreground, so whatever waits for a poll or an answer has to run it. Banners and packets are
 * worked out afresh from the whole trace at each call.
 */
#include "tests/support/center_rig.h"

#include "machine/bios_data_area.h"
#include "tests/support/driver_under_test.h"
#include "tlkwatch/image.h"

#include <gtest/gtest.h>

namespace test_support {

namespace {

constexpr const char* MAILBOX_PATH = "F:\\MAILBOX\\USER0001.MBX";

workstation::WorkstationConfig config_for(const CenterRigOptions& options) {
    workstation::WorkstationConfig config;
    config.atalk = workstation::AtalkNetwork{.driver = options.driver,
                                             .driver_kind = driver_under_test(),
                                             .segment_seed = options.segment_seed};
    return config;
}

// A row of blanks gives ""; past that check the second search is sure to find a character.
std::string trimmed(const std::string& row) {
    const std::size_t first = row.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return row.substr(first, row.find_last_not_of(' ') - first + 1);
}

// The cells of a traced row that carry the banner's colours (black on cyan, or the MDA's
// reverse), in order: the row's text is UTF-8, one code point per cell.
std::string banner_cells(const std::string& text, const std::string& attrs) {
    std::string out;
    std::size_t at = 0;
    // Two positions move together: at counts bytes of text, while cell counts screen columns, each
    // with two hex digits in attrs. Cell 3 has its attribute at characters 6 and 7, wherever its
    // text begins. A character led by 0xE2 takes three bytes but still one cell.
    for (std::size_t cell = 0; at < text.size() && cell * 2 + 1 < attrs.size(); ++cell) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        const std::string attribute = attrs.substr(cell * 2, 2);
        if (attribute == "30" || attribute == "78")
            out += text.substr(at, length);
        at += length;
    }
    return out;
}

// A value that is not a number becomes 0, which the caller can't tell from a real 0.
std::uint32_t number(const nlohmann::json& value) {
    return value.is_number() ? value.get<std::uint32_t>() : 0;
}

} // namespace

// The ids are eight digit characters each, not numbers and not NUL-terminated.
launcher::LaunchSettings CenterRigOptions::center_launch() {
    launcher::LaunchSettings launch;
    launch.zone_name = "*";
    launch.center_id = {'0', '0', '0', '0', '0', '0', '0', '1'};
    launch.mailbox_id = {'0', '0', '0', '0', '0', '0', '0', '1'};
    return launch;
}

CenterRig::CenterRig(CenterRigOptions options)
    : store_(drive_.root(), MAILBOX_PATH), ws_(config_for(options)) {
    store_.create();
    center_link_ = ws_.segment()->attach();
    // The rig's own drive replaces any root the caller set, so that server and store work on the
    // same files. The copy kept here lets restart_center_on build later servers alike.
    options.center.root = drive_.root();
    center_settings_ = options.center;
    center_ =
        std::make_unique<center::MailCenter>(ws_.network_clock(), *center_link_, options.center);
    center_->start();
    // The plain screen has to be drawn before the watcher runs: seen_banners takes the first row
    // after boot as the one without a banner.
    ws_.foreground().draw_screen();
    run_seconds(3); // the nodes take their numbers, the center registers its name
    EXPECT_TRUE(center_->ready());
    launch_ = options.launch;
    // Read just before the launch, so that start_again can give the second launch the same tick
    // count.
    start_ticks_ = m().memory().read32(machine::bda::at(machine::bda::TICK_COUNT));
    report_ = ws_.launcher().start(tlkwatch::tlkwatch_image(), launch_);
}

// The faults are looked at here, while the machine still exists; the members are destroyed only
// after this body.
CenterRig::~CenterRig() {
    end_check_.at_end(m().faults());
}

// The center is cut off while the watcher is unloaded, so it hears nothing of the unloading, and
// is joined again before the second launch. The port number fits the center the constructor
// attached; one from restart_center_on has a later port.
void CenterRig::start_again() {
    constexpr std::size_t CENTER_PORT = 1; // attached after the PC's own
    ws_.segment()->partition({CENTER_PORT});
    const launcher::UnloadReport unloaded = ws_.launcher().unload(report_.psp);
    EXPECT_TRUE(unloaded.freed);
    run_seconds(1);
    ws_.segment()->heal();
    m().memory().write32(machine::bda::at(machine::bda::TICK_COUNT), start_ticks_);
    report_ = ws_.launcher().start(tlkwatch::tlkwatch_image(), launch_);
    EXPECT_TRUE(report_.resident) << report_.console;
}

// The data follows the 0x10 paragraphs of the PSP and the code. With a PSP at 0x1000 and 0x800
// bytes of code, the segment is 0x1000 + 0x10 + 0x80 = 0x1090. Copy out what you want to compare
// before running on, as run_to_next_poll does.
const tlkwatch::TlkData& CenterRig::data() {
    const auto segment = static_cast<std::uint16_t>(report_.psp + 0x10 + tlkwatch::CODE_BYTES / 16);
    return *reinterpret_cast<const tlkwatch::TlkData*>(
        m().memory().host_pointer(static_cast<std::uint32_t>(segment) << 4));
}

// The machine's clock counts PIT input cycles, so 0.05 seconds is about 59,659 of them.
void CenterRig::run_seconds(double seconds) {
    ws_.foreground().run_until(m().now() +
                               static_cast<std::uint64_t>(seconds * machine::PIT_INPUT_HZ));
}

// The stopped center and its link are kept until the rig ends, and the new one gets a port of its
// own. To reuse a node number, cut the old ports off first, or the old node may still defend it
// and the last check fails. A failed ASSERT leaves only this function; the caller goes on.
void CenterRig::restart_center_on(std::uint8_t node) {
    center_->stop();
    old_centers_.push_back(std::move(center_));
    old_links_.push_back(std::move(center_link_));
    center_link_ = ws_.segment()->attach();
    center::MailCenterSettings settings = center_settings_;
    settings.preferred_node = node;
    center_ = std::make_unique<center::MailCenter>(ws_.network_clock(), *center_link_, settings);
    center_->start();
    for (int i = 0; i < 100 && !center_->ready(); ++i)
        run_seconds(0.1);
    ASSERT_TRUE(center_->ready());
    ASSERT_EQ(center_->node_number(), node);
}

void CenterRig::run_to_next_poll() {
    const std::uint32_t calls = data().session.timer_calls;
    // Waits up to 2000 * 0.05 = 100 seconds, then returns without a failure even if no timer call
    // came. The half second after it gives the poll time to act.
    for (int i = 0; i < 2000 && data().session.timer_calls == calls; ++i)
        run_seconds(0.05);
    run_seconds(0.5);
}

std::vector<SeenBanner> CenterRig::banners() {
    return seen_banners(m());
}

std::vector<SeenBanner> seen_banners(machine::Machine& m) {
    std::vector<SeenBanner> seen;
    // What a driver printed as it was loaded at boot is the boot's screen, not a banner: the
    // rows from the foreground's own screen on count.
    double booted_ms = -1;
    // The last such exit counts; with none, -1 lets every row through.
    for (const auto& e : m.trace().events("exit"))
        if (e.value("program", "") == "LTDRIVER")
            booted_ms = e["t_ms"].get<double>();
    std::vector<nlohmann::json> rows;
    for (const auto& row : m.trace().events("row"))
        if (row["t_ms"].get<double>() > booted_ms)
            rows.push_back(row);
    if (rows.empty())
        return seen;
    const std::string own =
        rows.front()["text"].get<std::string>() + rows.front()["attrs"].get<std::string>();
    bool in_banner = false;
    // A run of rows unlike the plain one is one banner, ended only by the plain row's return. Two
    // banners with no plain row between them would count as one.
    for (const auto& row : rows) {
        const std::string text = row["text"];
        const bool differs = text + row["attrs"].get<std::string>() != own;
        if (differs && !in_banner)
            seen.push_back(SeenBanner{row["t_ms"].get<double>(), ""});
        const std::string shown = trimmed(banner_cells(text, row["attrs"]));
        // The longest text of the run stands for the banner, since a row may show only part of it;
        // at equal length the earlier one stays.
        if (differs && shown.size() > seen.back().text.size())
            seen.back().text = shown;
        in_banner = differs;
    }
    return seen;
}

std::vector<SeenPacket> CenterRig::packets() {
    return packets_since(0);
}

std::vector<SeenPacket> CenterRig::packets_since(double t_ms) {
    std::vector<SeenPacket> seen;
    // The PC's node number is read once, now, and every packet in the trace is judged by it.
    const std::uint8_t tlk = pc_node(ws_);
    for (const auto& e : m().trace().events("packet")) {
        if (!e.contains("mc") || e["t_ms"].get<double>() < t_ms || e["mc"].contains("error"))
            continue;
        const auto& mc = e["mc"];
        seen.push_back(SeenPacket{
            e["t_ms"].get<double>(), e["llap"]["src"] == tlk, mc["type"].get<std::uint8_t>(),
            mc["session"].get<std::uint16_t>(), mc["peer_session"].get<std::uint16_t>(),
            number(mc["sequence"]), e["data"].get<std::string>()});
    }
    return seen;
}

std::string mail_banner(const std::string& sender) {
    return "* * * " + sender + " has sent you new mail * * *";
}

// Unlike a mail's banner, this one has no leading stars: "Notice 7" gives "New User Notice: Notice
// 7 * * *".
std::string notice_banner(const std::string& text) {
    return "New User Notice: " + text + " * * *";
}

} // namespace test_support
