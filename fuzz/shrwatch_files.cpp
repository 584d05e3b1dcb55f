// SHRWATCH resident on a workstation with its mailbox on drive F:. After its first poll has
// read a whole mailbox, the input replaces the three files (each with its bytes, or removed),
// and two more polls run. Never: a fault the machine's detectors report; a banner character
// that is in none of the files then on the drive and in none of the program's own texts.
#include "center/mailbox_store.h"
#include "fuzz/finding.h"
#include "fuzz/input_reader.h"
#include "fuzz/scratch_drive.h"
#include "fuzz/top_row.h"
#include "launcher/launch_settings.h"
#include "resident/messages.h"
#include "shrwatch/image.h"
#include "tests/support/unflushed_files.h"
#include "wire/cp437.h"
#include "workstation/workstation.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* MAILBOX_PATH = "F:\\MAILBOX\\USER0001.MBX";
constexpr std::uint64_t POLL_TICKS = 1000;
constexpr std::size_t LARGEST_FILE = 4096;

void replace(fuzz::InputReader& input, const std::filesystem::path& file,
             std::set<std::string>& allowed) {
    if (input.byte() % 4 == 0) {
        std::filesystem::remove(file);
        return;
    }
    const std::vector<std::uint8_t> bytes = input.counted(LARGEST_FILE);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    for (const std::uint8_t b : bytes)
        allowed.insert(wire::cp437_to_utf8(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& drive = fuzz::fresh_drive();
    center::MailboxStore store(drive, MAILBOX_PATH);
    test_support::UnflushedFiles files_without_flush;
    store.set_file_layer(files_without_flush);
    store.create();
    store.post_mail({"ALICE", 7, "Lunch"});
    store.post_notice("Welcome", 3);

    workstation::WorkstationConfig config;
    config.mounts.emplace_back('F', drive);
    workstation::Workstation ws(config);
    ws.dos().set_trace_calls(false);
    ws.foreground().draw_screen();
    machine::Machine& m = ws.machine();
    launcher::LaunchSettings launch;
    const auto set = launcher::set_mailbox_path(launch, MAILBOX_PATH);
    fuzz::require(set.ok(), "the rig's mailbox path is taken", set.ok() ? "" : set.error());
    const launcher::StartReport report = ws.launcher().start(shrwatch::shrwatch_image(), launch);
    fuzz::require(report.resident, "SHRWATCH did not stay resident", report.console);
    const auto wait_ticks = [&](std::uint64_t ticks) {
        ws.foreground().run_until(m.now() + ticks * machine::Machine::TICK_CYCLES);
    };
    wait_ticks(POLL_TICKS + 50);
    // What the banners of the first poll showed came from the files as the store wrote them.
    m.trace().clear();

    std::set<std::string> allowed{" "};
    for (const char* text : resident::MESSAGE_TEXTS)
        for (const char c : std::string(text))
            allowed.insert(wire::cp437_to_utf8(static_cast<std::uint8_t>(c)));
    for (const char c : std::string("* * *  has sent you new mail New User Notice: "))
        allowed.insert(wire::cp437_to_utf8(static_cast<std::uint8_t>(c)));
    fuzz::InputReader input(data, size);
    const center::MailboxLocation files = store.location();
    replace(input, files.messages_file, allowed);
    replace(input, files.index_file, allowed);
    replace(input, files.alert_file, allowed);
    wait_ticks(2 * POLL_TICKS + 50);
    // A banner of the last poll runs to its end (the longest takes about 21 s).
    ws.foreground().run_until(m.now() + machine::Machine::ms_to_cycles(22000));

    fuzz::require(!m.faults().any(), "a detector reported a fault", m.faults().summary());
    for (const std::string& shown : fuzz::banner_characters(m))
        fuzz::require(allowed.count(shown) != 0, "a banner showed a character from nowhere", shown);
    return 0;
}
