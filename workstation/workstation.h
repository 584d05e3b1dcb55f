// A whole workstation on the LAN: the virtual PC, DOS booted on it with the shared drive
// mounted, the AppleTalk driver when it is on an AppleTalk network, the launcher and the
// program the user works in. Tests and rizor both start from here, so that a watcher meets the
// same machine in both.
#pragma once

#include "atalk/ltoudp_link.h"
#include "atalk/pcap_writer.h"
#include "atalk/segment.h"
#include "atalk_card/driver.h"
#include "atalk_card/driver_trace.h"
#include "atalk_card/ltoudp_in_pc.h"
#include "atalk_card/machine_clock.h"
#include "dos/dos.h"
#include "foreground/foreground.h"
#include "launcher/launcher.h"
#include "machine/virtual_pc.h"
#include "workstation/driver_program.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace workstation {

// Which AppleTalk driver the PC has: the stand-in (with its failure settings), or LTDRIVER on
// COM1 at the stand-in's vector, the serial link's far end bridging to the same network.
enum class DriverKind : std::uint8_t { stand_in, program };

// The AppleTalk network the workstation's driver is on.
struct AtalkNetwork {
    atalk_card::DriverSettings driver{};
    DriverKind driver_kind = DriverKind::stand_in;
    // None: an in-process LocalTalk segment in virtual time, which other nodes of this process
    // join. Else LocalTalk over UDP, with virtual time held to the host's clock at
    // `real_time_factor` times real time.
    std::optional<atalk::LtoudpSettings> ltoudp{};
    double real_time_factor = 1.0;
    std::uint64_t segment_seed = 1;
    // A capture of every frame the link carries.
    std::optional<std::filesystem::path> pcap{};
};

struct WorkstationConfig {
    machine::PcConfig pc;
    dos::DosConfig dos;
    // Host folders mounted as drive letters.
    std::vector<std::pair<char, std::filesystem::path>> mounts;
    // How every mounted drive answers (a network drive's latency).
    dos::MountOptions drive_options{};
    // None: no AppleTalk driver is loaded.
    std::optional<AtalkNetwork> atalk;
};

class Workstation {
public:
    explicit Workstation(const WorkstationConfig& config);

    machine::VirtualPc& pc() { return *pc_; }
    machine::Machine& machine() { return pc_->machine(); }
    dos::Dos& dos() { return *dos_; }
    launcher::Launcher& launcher() { return *launcher_; }
    foreground::ForegroundProgram& foreground() { return *foreground_; }
    // What the AppleTalk network gave the workstation; null when it is not on one, or for
    // the in-process segment when it is on LocalTalk over UDP.
    atalk_card::AtalkDriver* atalk_card() { return atalk_driver_.get(); }
    // LTDRIVER and its serial port, when it is the driver.
    DriverProgram* driver_program() { return driver_program_.get(); }
    // The trace of the driver's commands and call-backs, either driver's; null without one.
    atalk_card::DriverTrace* driver_trace() { return driver_trace_.get(); }
    atalk::Segment* segment() { return segment_.get(); }
    // The PC's LocalTalk over UDP, when it is on it: host nodes of this process join there.
    atalk_card::LtoudpInPc* ltoudp() { return ltoudp_.get(); }
    // The capture of the PC's link (--pcap), when one is written.
    atalk::PcapWriter* capture() { return capture_.get(); }
    // The machine's clock as a network's clock, for other nodes on the segment.
    atalk::EventClock& network_clock() { return *network_clock_; }

    // Leaves only `paragraphs` of memory free for the next program started, by giving the
    // rest to a block of the shell's: the way to meet a program with too little memory.
    void leave_free_paragraphs(std::uint16_t paragraphs);

private:
    void join_network(const AtalkNetwork& network);

    std::unique_ptr<machine::VirtualPc> pc_;
    std::unique_ptr<dos::Dos> dos_;
    std::unique_ptr<atalk_card::MachineClock> network_clock_;
    std::unique_ptr<atalk::PcapWriter> capture_;
    std::unique_ptr<atalk::Segment> segment_;
    std::unique_ptr<atalk_card::LtoudpInPc> ltoudp_;
    std::unique_ptr<atalk::Link> segment_port_;
    std::unique_ptr<atalk_card::AtalkDriver> atalk_driver_;
    std::unique_ptr<DriverProgram> driver_program_;
    std::unique_ptr<atalk_card::DriverTrace> driver_trace_;
    std::unique_ptr<launcher::Launcher> launcher_;
    std::unique_ptr<foreground::ForegroundProgram> foreground_;
};

} // namespace workstation
