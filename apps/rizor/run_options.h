// What a run of the virtual PC with a watcher in it is to be, as read from the command line:
// every value checked and in the form the workstation takes.
#pragma once

#include "apps/rizor/script.h"
#include "apps/rizor/speed.h"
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

struct RunOptions {
    // None: a temporary mailbox tree is mounted as the mailbox path's drive.
    std::vector<Mount> mounts;
    launcher::LaunchSettings launch; // the mailbox path field, flags, seen ids, launch marker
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
    std::optional<std::string> trace; // a file, or "-" for standard output
    bool trace_dos = false;
    std::optional<std::filesystem::path> screen_dump;
    std::optional<std::filesystem::path> wav;
    Script script;
};

// The defaults: the mailbox F:\MAILBOX\USER0001.MBX on a temporary tree, the launch block as
// the launcher fills it by default, a CGA in mode 3, DOS 3.30.
RunOptions default_run_options();

// The mailbox path as text, as far as the launch block's field holds one: its bytes up to the
// first NUL, at most 23 of them.
std::string mailbox_path_text(const launcher::LaunchSettings& launch);

} // namespace rizor
