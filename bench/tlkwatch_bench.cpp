// The host cost of TLKWATCH: one quiet poll period (its timer tick and the whole exchange with
// the mail center's packet server through the segment), the same period with no watcher
// resident for comparison, and an idle virtual day of a PC running it.
#include "center/mailbox_store.h"
#include "center/packet_server/mail_center.h"
#include "launcher/launch_settings.h"
#include "tlkwatch/image.h"
#include "workstation/workstation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

constexpr const char* MAILBOX = "F:\\MAILBOX\\USER0001.MBX";
// The driver's timer period: 180 quarter seconds.
constexpr double POLL_SECONDS = 45.0;

std::uint64_t cycles(double seconds) {
    return static_cast<std::uint64_t>(seconds * machine::PIT_INPUT_HZ);
}

struct TlkRig {
    explicit TlkRig(bool with_watcher = true) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tlkbench-XXXXXX").string();
        drive = mkdtemp(pattern.data());
        workstation::WorkstationConfig config;
        config.atalk = workstation::AtalkNetwork{};
        ws = std::make_unique<workstation::Workstation>(config);
        ws->machine().trace().set_keep(false);
        store = std::make_unique<center::MailboxStore>(drive, MAILBOX);
        store->create();
        store->post_mail({"BOB", std::nullopt, ""});
        link = ws->segment()->attach();
        center::MailCenterSettings settings;
        settings.root = drive;
        server = std::make_unique<center::MailCenter>(ws->network_clock(), *link, settings);
        server->start();
        ws->foreground().draw_screen();
        run(3);
        if (with_watcher) {
            launcher::LaunchSettings launch;
            launch.zone_name = "*";
            launch.center_id = {'0', '0', '0', '0', '0', '0', '0', '1'};
            launch.mailbox_id = {'0', '0', '0', '0', '0', '0', '0', '1'};
            if (!ws->launcher().start(tlkwatch::tlkwatch_image(), launch).resident)
                throw std::runtime_error("TLKWATCH did not stay resident");
            run(5); // the session opens and takes its baseline
        }
    }
    ~TlkRig() {
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
    }
    void run(double seconds) { ws->foreground().run_until(ws->machine().now() + cycles(seconds)); }

    std::filesystem::path drive;
    std::unique_ptr<workstation::Workstation> ws;
    std::unique_ptr<center::MailboxStore> store;
    std::unique_ptr<atalk::Link> link;
    std::unique_ptr<center::MailCenter> server;
};

// One poll period: the tick, REQ_BEGIN and REQ_QUERY_IDS with their acknowledgements and
// MC_NEXTs through the segment and the server (which reads the mailbox files), then idle time.
void QuietPollPeriod(benchmark::State& bench) {
    TlkRig rig;
    for (auto _ : bench)
        rig.run(POLL_SECONDS);
    bench.counters["frames"] =
        benchmark::Counter(static_cast<double>(rig.ws->segment()->frames_carried()));
}
BENCHMARK(QuietPollPeriod)->Unit(benchmark::kMicrosecond);

// The same period with the driver and the server but no watcher: what the poll adds is the
// difference.
void PeriodWithoutWatcher(benchmark::State& bench) {
    TlkRig rig(false);
    for (auto _ : bench)
        rig.run(POLL_SECONDS);
}
BENCHMARK(PeriodWithoutWatcher)->Unit(benchmark::kMicrosecond);

// A virtual day of quiet polls: 1920 of them.
void IdleDay(benchmark::State& bench) {
    TlkRig rig;
    for (auto _ : bench)
        rig.run(24 * 3600.0);
}
BENCHMARK(IdleDay)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
