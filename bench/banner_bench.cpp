// The host cost of a banner beside that of a quiet poll, on each display adapter: SHRWATCH
// polls every 1000 ticks; a period whose poll announces a mail (tones, then the banner scrolled
// across the top row for about 140 ticks) is timed against a quiet period, and the extra cost
// of the banner is reported as a multiple of the quiet poll's own cost (the quiet period less
// the same period with no watcher resident). Each figure is the median over the benchmark's
// iterations, since the host's load varies from one to the next.
#include "center/mailbox_store.h"
#include "launcher/launch_settings.h"
#include "shrwatch/image.h"
#include "workstation/workstation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr const char* MAILBOX = "F:\\MAILBOX\\USER0001.MBX";
constexpr std::uint64_t POLL_TICKS = 1000;
constexpr int PERIODS = 20;

struct BannerRig {
    BannerRig(machine::Adapter adapter, bool with_watcher) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bannerbench-XXXXXX").string();
        drive = mkdtemp(pattern.data());
        workstation::WorkstationConfig config;
        config.pc.adapter = adapter;
        config.pc.video_mode = adapter == machine::Adapter::mda ? 7 : 3;
        config.mounts.emplace_back('F', drive);
        ws = std::make_unique<workstation::Workstation>(config);
        ws->machine().trace().set_keep(false);
        store = std::make_unique<center::MailboxStore>(drive, MAILBOX);
        store->create();
        store->post_mail({"BOB", std::nullopt, ""});
        ws->foreground().draw_screen();
        if (with_watcher) {
            launcher::LaunchSettings settings;
            launcher::set_mailbox_path(settings, MAILBOX);
            ws->launcher().start(shrwatch::shrwatch_image(), settings);
        }
        period(); // the first poll records the mailbox
    }
    ~BannerRig() {
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
    }
    void period() {
        ws->foreground().run_until(ws->machine().now() +
                                   POLL_TICKS * machine::Machine::TICK_CYCLES);
    }
    std::filesystem::path drive;
    std::unique_ptr<workstation::Workstation> ws;
    std::unique_ptr<center::MailboxStore> store;
};

using Clock = std::chrono::steady_clock;

double seconds_of(BannerRig& rig, bool with_mail) {
    double total = 0;
    for (int i = 0; i < PERIODS; ++i) {
        if (with_mail)
            rig.store->post_mail({"ALICE", std::nullopt, ""});
        const Clock::time_point start = Clock::now();
        rig.period();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return total / PERIODS;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void BannerOverQuietPoll(benchmark::State& bench, machine::Adapter adapter) {
    BannerRig watched(adapter, true);
    BannerRig idle(adapter, false);
    std::vector<double> polls, banners;
    for (auto _ : bench) {
        const double empty = seconds_of(idle, false);
        const double quiet = seconds_of(watched, false);
        const double banner = seconds_of(watched, true);
        polls.push_back(quiet - empty);
        banners.push_back(banner - quiet);
    }
    const double poll = median(polls);
    const double banner = median(banners);
    bench.counters["quiet_poll_us"] = poll * 1e6;
    bench.counters["banner_us"] = banner * 1e6;
    bench.counters["banner_over_poll"] = poll > 0 ? banner / poll : 0;
}
BENCHMARK_CAPTURE(BannerOverQuietPoll, CGA, machine::Adapter::cga)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BannerOverQuietPoll, MDA, machine::Adapter::mda)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BannerOverQuietPoll, EGA, machine::Adapter::ega)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BannerOverQuietPoll, VGA, machine::Adapter::vga)->Unit(benchmark::kMillisecond);

} // namespace
