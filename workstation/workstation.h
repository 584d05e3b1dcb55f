// A whole workstation on the LAN: the virtual PC, DOS booted on it with the shared drive
// mounted, the launcher and the program the user works in. Tests and rizor both start from
// here, so that a watcher meets the same machine in both.
#pragma once

#include "dos/dos.h"
#include "foreground/foreground.h"
#include "launcher/launcher.h"
#include "machine/virtual_pc.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace workstation {

struct WorkstationConfig {
    machine::PcConfig pc;
    dos::DosConfig dos;
    // Host folders mounted as drive letters.
    std::vector<std::pair<char, std::filesystem::path>> mounts;
};

class Workstation {
public:
    explicit Workstation(const WorkstationConfig& config);

    machine::VirtualPc& pc() { return *pc_; }
    machine::Machine& machine() { return pc_->machine(); }
    dos::Dos& dos() { return *dos_; }
    launcher::Launcher& launcher() { return *launcher_; }
    foreground::ForegroundProgram& foreground() { return *foreground_; }

    // Leaves only `paragraphs` of memory free for the next program started, by giving the
    // rest to a block of the shell's: the way to meet a program with too little memory.
    void leave_free_paragraphs(std::uint16_t paragraphs);

private:
    std::unique_ptr<machine::VirtualPc> pc_;
    std::unique_ptr<dos::Dos> dos_;
    std::unique_ptr<launcher::Launcher> launcher_;
    std::unique_ptr<foreground::ForegroundProgram> foreground_;
};

} // namespace workstation
