// What a run of the virtual PC with a watcher in it is to be, as read from the command line:
// every value checked and in the form the workstation takes.
#pragma once

#include "apps/rizor/options/speed.h"
#include "apps/rizor/script/script.h"
#include "apps/rizor/watcher_kind.h"
#include "atalk_card/driver.h"
#include "dos/dos.h"
#include "launcher/launch_settings.h"
#include "machine/virtual_pc.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rizor {

struct Mount {
    char drive = 'F'; // upper case
    std::filesystem::path folder;
};

using launcher::LaunchBytes;

// A driver command that fails with a status, for every call or for the next `count`.
enum class DriverCall : std::uint8_t { info, init, open, close, lookup, timer, cancel };
struct DriverFault {
    DriverCall call = DriverCall::info;
    std::int16_t status = 0;
    std::optional<std::uint32_t> count; // none: every call
    friend bool operator==(const DriverFault&, const DriverFault&) = default;
};

// TLKWATCH's network: the segment in this process or LocalTalk over UDP, the driver, and the
// mail center's server.
struct NetworkOptions {
    bool ltoudp = false;
    std::string ltoudp_interface; // an IPv4 address of it, or "" for the system's choice
    std::optional<std::filesystem::path> pcap;
    std::optional<std::uint8_t> driver_vector = std::uint8_t{0x5C}; // none: no driver
    // LTDRIVER on COM1 rather than the stand-in (which alone takes driver_faults).
    bool driver_program = false;
    std::vector<DriverFault> driver_faults;
    bool center_in_process = true;
    // The mailbox store of the server (none: a temporary one with the launch block's mailbox).
    std::optional<std::filesystem::path> center_root;
    std::string center_zone = "*";
};

struct RunOptions {
    WatcherKind watcher = WatcherKind::shrwatch;
    // None: a temporary mailbox tree is mounted as the mailbox path's drive (SHRWATCH).
    std::vector<Mount> mounts;
    // Each file call's wait on the mounted drives, as a 1990 LAN's server answered one.
    double drive_latency_ms = 20;
    // The mailbox path field, flags, seen ids, launch marker; TLKWATCH's zone and ids; bytes
    // written after the fields.
    launcher::LaunchSettings launch;
    NetworkOptions network; // TLKWATCH only
    machine::PcConfig pc;
    dos::DosConfig dos;
    // Free memory left for the watcher to start in; none: all there is.
    std::optional<std::uint16_t> free_paragraphs;
    // Just enough memory for the watcher to start, too little for the reserve it keeps.
    bool low_memory = false;
    // Virtual time the run lasts; none: until the user quits.
    std::optional<std::uint64_t> run_cycles;
    Speed speed;
    bool interactive = false;
    bool sound = false;               // the live screen plays the tones through the host's audio
    std::optional<std::string> trace; // a file, or "-" for standard output
    bool trace_appends = false;       // after what the file holds, not in its place
    bool trace_dos = false;
    std::optional<std::filesystem::path> screen_dump;
    std::optional<std::filesystem::path> wav;
    Script script;
};

// The defaults: the mailbox F:\MAILBOX\USER0001.MBX on a temporary tree, the launch block as
// the launcher fills it by default (for TLKWATCH the zone "*" and the center and mailbox ids
// 00000001), a CGA in mode 3, DOS 3.30, and for TLKWATCH the in-process segment with the
// server in it.
RunOptions default_run_options(WatcherKind watcher = WatcherKind::shrwatch);

// The mailbox path as text, as far as the launch block's field holds one: its bytes up to the
// first NUL, at most 23 of them.
std::string mailbox_path_text(const launcher::LaunchSettings& launch);

} // namespace rizor
