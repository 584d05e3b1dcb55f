// The host cost of a banner beside that of a quiet poll, on each display adapter: SHRWATCH
// polls every 1000 ticks; a period whose poll announces a mail (tones, then the banner scrolled
// across the top row for about 140 ticks) is timed against a quiet period, and the extra cost
// of the banner is reported as a multiple of the quiet poll's own cost (the quiet period less
// the same period with no watcher resident).
#include "center/mailbox_store.h"
#include "launcher/launch_settings.h"
#include "shrwatch/image.h"
#include "workstation/workstation.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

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

void BannerOverQuietPoll(benchmark::State& bench, machine::Adapter adapter) {
    BannerRig watched(adapter, true);
    BannerRig idle(adapter, false);
    double banner = 0, quiet = 0, empty = 0;
    for (auto _ : bench) {
        empty = seconds_of(idle, false);
        quiet = seconds_of(watched, false);
        banner = seconds_of(watched, true);
    }
    const double poll = quiet - empty;
    bench.counters["quiet_poll_us"] = poll * 1e6;
    bench.counters["banner_us"] = (banner - quiet) * 1e6;
    bench.counters["banner_over_poll"] = poll > 0 ? (banner - quiet) / poll : 0;
}
BENCHMARK_CAPTURE(BannerOverQuietPoll, CGA, machine::Adapter::cga)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BannerOverQuietPoll, MDA, machine::Adapter::mda)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BannerOverQuietPoll, EGA, machine::Adapter::ega)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BannerOverQuietPoll, VGA, machine::Adapter::vga)->Unit(benchmark::kMillisecond);

} // namespace
