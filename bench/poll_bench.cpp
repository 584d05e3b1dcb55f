// The host cost of SHRWATCH's polls: a quiet one that finds nothing new, and one that
// announces a mail (its banner runs about 140 virtual ticks), and how many host file system
// calls a quiet poll makes against the DOS calls it issues.
#include "bench/quiet_mailbox_rig.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using bench::QuietMailboxRig;
using bench::RigShape;

std::uint64_t total(const dos::HostFsCounters& c) {
    return c.opens + c.reads + c.writes + c.seeks + c.closes + c.stats;
}

// One poll period: the idle ticks and the quiet poll at its end.
void QuietPollPeriod(benchmark::State& bench) {
    QuietMailboxRig rig(RigShape{});
    for (auto _ : bench)
        rig.run_polls(1);
}
BENCHMARK(QuietPollPeriod)->Unit(benchmark::kMicrosecond);

// The same period with no watcher resident, to take the idle ticks out of the figure above.
void IdlePeriodWithoutWatcher(benchmark::State& bench) {
    QuietMailboxRig rig(RigShape{.watcher = false});
    for (auto _ : bench)
        rig.run_polls(1);
}
BENCHMARK(IdlePeriodWithoutWatcher)->Unit(benchmark::kMicrosecond);

void PollThatAnnouncesAMail(benchmark::State& bench) {
    QuietMailboxRig rig(RigShape{});
    for (auto _ : bench) {
        bench.PauseTiming();
        rig.store().post_mail({"ALICE", std::nullopt, ""});
        bench.ResumeTiming();
        rig.run_polls(1);
    }
}
BENCHMARK(PollThatAnnouncesAMail)->Unit(benchmark::kMicrosecond);

// Host file system calls per quiet poll, against the DOS calls the poll issues.
void QuietPollCalls(benchmark::State& bench) {
    QuietMailboxRig rig(RigShape{});
    workstation::Workstation& ws = rig.workstation();
    ws.dos().set_trace_calls(true);
    std::uint64_t dos_calls = 0;
    ws.machine().trace().add_listener([&](const nlohmann::json& event) {
        if (event["ev"] == "dos" && event["program"] == "SHRWATCH")
            ++dos_calls;
    });
    std::uint64_t host_calls = 0;
    std::uint64_t polls = 0;
    for (auto _ : bench) {
        const std::uint64_t before = total(ws.dos().host_fs_calls());
        rig.run_polls(1);
        host_calls += total(ws.dos().host_fs_calls()) - before;
        ++polls;
    }
    bench.counters["host_fs_calls_per_poll"] =
        static_cast<double>(host_calls) / static_cast<double>(polls);
    bench.counters["dos_calls_per_poll"] =
        static_cast<double>(dos_calls) / static_cast<double>(polls);
}
BENCHMARK(QuietPollCalls)->Iterations(20);

} // namespace
