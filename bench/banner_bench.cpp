// The host cost of a banner beside that of a quiet poll, on each display adapter: SHRWATCH
// polls every 1000 ticks; a period whose poll announces a mail (tones, then the banner scrolled
// across the top row for about 140 ticks) is timed against a quiet period, and the extra cost
// of the banner is reported as a multiple of the quiet poll's own cost (the quiet period less
// the same period with no watcher resident). Each figure is the median over the benchmark's
// iterations, since the host's load varies from one to the next.
#include "bench/median.h"
#include "bench/quiet_mailbox_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int PERIODS = 20;

using Clock = std::chrono::steady_clock;

// The mean host time of a poll period, each with a new mail posted before it when asked.
double seconds_of(bench::QuietMailboxRig& rig, bool with_mail) {
    double total = 0;
    for (int i = 0; i < PERIODS; ++i) {
        if (with_mail)
            rig.store().post_mail({"ALICE", std::nullopt, ""});
        const Clock::time_point start = Clock::now();
        rig.run_polls(1);
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return total / PERIODS;
}

void BannerOverQuietPoll(benchmark::State& state, machine::Adapter adapter) {
    bench::QuietMailboxRig watched(bench::RigShape{.adapter = adapter});
    bench::QuietMailboxRig idle(bench::RigShape{.adapter = adapter, .watcher = false});
    std::vector<double> polls, banners;
    for (auto _ : state) {
        const double empty = seconds_of(idle, false);
        const double quiet = seconds_of(watched, false);
        const double banner = seconds_of(watched, true);
        polls.push_back(quiet - empty);
        banners.push_back(banner - quiet);
    }
    const double poll = bench::median(polls);
    const double banner = bench::median(banners);
    state.counters["quiet_poll_us"] = poll * 1e6;
    state.counters["banner_us"] = banner * 1e6;
    state.counters["banner_over_poll"] = poll > 0 ? banner / poll : 0;
}
BENCHMARK_CAPTURE(BannerOverQuietPoll, CGA, machine::Adapter::cga)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BannerOverQuietPoll, MDA, machine::Adapter::mda)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BannerOverQuietPoll, EGA, machine::Adapter::ega)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BannerOverQuietPoll, VGA, machine::Adapter::vga)->Unit(benchmark::kMillisecond);

} // namespace
