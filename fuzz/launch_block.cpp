// A watcher started with any launch block: the input's first byte picks SHRWATCH or TLKWATCH,
// the rest is the 128 bytes DOS copies to PSP 0x80..0xFF (zeros where it ends). SHRWATCH's
// drive holds a whole mailbox, and TLKWATCH's segment a center that has registered its name,
// so a block that names them right goes on to poll. Never: a fault the machine's detectors
// report, whether the watcher stays resident or not.
#include "atalk/nbp_service.h"
#include "atalk/node.h"
#include "center/mailbox_store.h"
#include "fuzz/finding.h"
#include "fuzz/input_reader.h"
#include "fuzz/scratch_drive.h"
#include "launcher/launch_settings.h"
#include "shrwatch/image.h"
#include "tests/support/unflushed_files.h"
#include "tlkwatch/image.h"
#include "workstation/workstation.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr std::uint64_t RUN_MS = 5000;

void run_ms(workstation::Workstation& ws, std::uint64_t ms) {
    ws.foreground().run_until(ws.machine().now() + machine::Machine::ms_to_cycles(double(ms)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const bool tlkwatch = input.byte() % 2 == 1;
    launcher::LaunchSettings launch;
    launch.written_last.push_back(
        launcher::LaunchBytes{0x80, input.bytes(launcher::LAUNCH_BLOCK_BYTES)});
    launch.written_last.back().bytes.resize(launcher::LAUNCH_BLOCK_BYTES);

    const std::filesystem::path& drive = fuzz::fresh_drive();
    center::MailboxStore store(drive, "F:\\MAILBOX\\USER0001.MBX");
    test_support::UnflushedFiles files_without_flush;
    store.set_file_layer(files_without_flush);
    store.create();
    store.post_mail({"ALICE", 7, "Lunch"});

    workstation::WorkstationConfig config;
    config.mounts.emplace_back('F', drive);
    if (tlkwatch)
        config.atalk = workstation::AtalkNetwork{};
    workstation::Workstation ws(config);
    ws.dos().set_trace_calls(false);
    ws.foreground().draw_screen();
    std::unique_ptr<atalk::Link> center_link;
    std::unique_ptr<atalk::Node> center;
    std::unique_ptr<atalk::NbpService> nbp;
    if (tlkwatch) {
        center_link = ws.segment()->attach();
        center = std::make_unique<atalk::Node>(
            ws.network_clock(), *center_link,
            atalk::NodeSettings{.preferred_node = 200, .server = true});
        nbp = std::make_unique<atalk::NbpService>(ws.network_clock(), *center, nullptr, "*");
        center->start();
        run_ms(ws, 3000);
        const auto socket = center->open_socket(0, [](const atalk::ReceivedDdp&) {});
        fuzz::require(socket.ok(), "the center's socket did not open");
        nbp->register_name(atalk::Entity{"00000001", "KelvoMC", "*"}, *socket);
    }
    ws.launcher().start(tlkwatch ? tlkwatch::tlkwatch_image() : shrwatch::shrwatch_image(), launch);
    run_ms(ws, RUN_MS);
    fuzz::require(!ws.machine().faults().any(), "a detector reported a fault",
                  ws.machine().faults().summary());
    return 0;
}
