// The host cost of SHRWATCH's polls: a quiet one that finds nothing new, and one that
// announces a mail (its banner runs about 140 virtual ticks), and how many host file system
// calls a quiet poll makes against the DOS calls it issues.
#include "center/mailbox_store.h"
#include "launcher/launch_settings.h"
#include "shrwatch/image.h"
#include "workstation/workstation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* MAILBOX = "F:\\MAILBOX\\USER0001.MBX";
constexpr std::uint64_t POLL_TICKS = 1000;

struct PollRig {
    PollRig() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pollbench-XXXXXX").string();
        drive = mkdtemp(pattern.data());
        workstation::WorkstationConfig config;
        config.mounts.emplace_back('F', drive);
        ws = std::make_unique<workstation::Workstation>(config);
        ws->machine().trace().set_keep(false);
        store = std::make_unique<center::MailboxStore>(drive, MAILBOX);
        store->create();
        store->post_mail({"BOB", std::nullopt, ""});
        launcher::LaunchSettings settings;
        launcher::set_mailbox_path(settings, MAILBOX);
        ws->launcher().start(shrwatch::shrwatch_image(), settings);
        ws->foreground().draw_screen();
        wait_ticks(2); // the first poll records
    }
    ~PollRig() {
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
    }
    void wait_ticks(std::uint64_t ticks) {
        ws->foreground().run_until(ws->machine().now() + ticks * machine::Machine::TICK_CYCLES);
    }
    std::filesystem::path drive;
    std::unique_ptr<workstation::Workstation> ws;
    std::unique_ptr<center::MailboxStore> store;
};

std::uint64_t total(const dos::HostFsCounters& c) {
    return c.opens + c.reads + c.writes + c.seeks + c.closes + c.stats;
}

// One poll period: the idle ticks and the quiet poll at its end.
void QuietPollPeriod(benchmark::State& bench) {
    PollRig rig;
    for (auto _ : bench)
        rig.wait_ticks(POLL_TICKS);
}
BENCHMARK(QuietPollPeriod)->Unit(benchmark::kMicrosecond);

// The same period with no watcher resident, to take the idle ticks out of the figure above.
void IdlePeriodWithoutWatcher(benchmark::State& bench) {
    workstation::Workstation ws{workstation::WorkstationConfig{}};
    ws.machine().trace().set_keep(false);
    ws.foreground().draw_screen();
    for (auto _ : bench)
        ws.foreground().run_until(ws.machine().now() + POLL_TICKS * machine::Machine::TICK_CYCLES);
}
BENCHMARK(IdlePeriodWithoutWatcher)->Unit(benchmark::kMicrosecond);

void PollThatAnnouncesAMail(benchmark::State& bench) {
    PollRig rig;
    for (auto _ : bench) {
        bench.PauseTiming();
        rig.store->post_mail({"ALICE", std::nullopt, ""});
        bench.ResumeTiming();
        rig.wait_ticks(POLL_TICKS);
    }
}
BENCHMARK(PollThatAnnouncesAMail)->Unit(benchmark::kMicrosecond);

// Host file system calls per quiet poll, against the DOS calls the poll issues.
void QuietPollCalls(benchmark::State& bench) {
    PollRig rig;
    rig.ws->dos().set_trace_calls(true);
    std::uint64_t dos_calls = 0;
    rig.ws->machine().trace().add_listener([&](const nlohmann::json& event) {
        if (event["ev"] == "dos" && event["program"] == "SHRWATCH")
            ++dos_calls;
    });
    std::uint64_t host_calls = 0;
    std::uint64_t polls = 0;
    for (auto _ : bench) {
        const std::uint64_t before = total(rig.ws->dos().host_fs_calls());
        rig.wait_ticks(POLL_TICKS);
        host_calls += total(rig.ws->dos().host_fs_calls()) - before;
        ++polls;
    }
    bench.counters["host_fs_calls_per_poll"] =
        static_cast<double>(host_calls) / static_cast<double>(polls);
    bench.counters["dos_calls_per_poll"] =
        static_cast<double>(dos_calls) / static_cast<double>(polls);
}
BENCHMARK(QuietPollCalls)->Iterations(20);

} // namespace
