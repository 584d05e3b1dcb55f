#include "apps/rizor/session/tlkwatch_part.h"

#include "apps/rizor/session/driver_faults.h"
#include "apps/rizor/session/setup_error.h"
#include "apps/tool/number.h"
#include "center/mailbox_id.h"
#include "ltdriver_map_text.h"
#include "tlkwatch/image.h"
#include "tlkwatch_map_text.h"

#include <variant>

namespace rizor {

namespace {

// Node numbers are acquired in about 2 s; a network that has not come up by then will not.
constexpr double NETWORK_UP_WITHIN_MS = 10000;
constexpr double NETWORK_CHECK_MS = 100;

// The PC's port is the first the segment attaches: the partition puts it alone on one side.
constexpr std::size_t PC_PORT = 0;

// The number the 8 characters stand for when they are upper-case hex digits, as the server
// and TLKWATCH both read them then.
std::optional<std::uint32_t> hex8_value(const std::array<char, launcher::HEX_ID_DIGITS>& digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        const std::optional<std::uint8_t> digit = tool::hex_digit(c);
        if (!digit || (c >= 'a' && c <= 'f')) {
            return std::nullopt;
        }
        value = value << 4 | *digit;
    }
    return value;
}

std::string digits_text(const std::array<char, launcher::HEX_ID_DIGITS>& digits) {
    return std::string(digits.begin(), digits.end());
}

// The launch block's mailbox id as the server's mailbox path, "F:\MAILBOX\USER0001.MBX" (the
// drive letter is the store's root), or why the id names no folder the store keeps.
wire::Result<std::string, std::string> mailbox_path_of(const launcher::LaunchSettings& launch) {
    const std::optional<std::uint32_t> id = hex8_value(launch.mailbox_id);
    if (!id) {
        return wire::failure(std::string("the mailbox id is not 8 upper-case hex digits"));
    }
    return center::mailbox_path_of_id(*id);
}

std::string line_prefix(const ScriptAction& line) {
    return "line " + std::to_string(line.line) + ": " + line.action;
}

} // namespace

TlkwatchPart::TlkwatchPart(const RunOptions& options) : options_(options) {}

TlkwatchPart::~TlkwatchPart() = default;

const pc::ProgramImage& TlkwatchPart::image() const {
    return tlkwatch::tlkwatch_image();
}

void TlkwatchPart::configure(workstation::WorkstationConfig& config) {
    const NetworkOptions& network = options_.network;
    workstation::AtalkNetwork atalk;
    atalk.driver = driver_settings(network);
    atalk.driver_kind = network.driver_program ? workstation::DriverKind::program
                                               : workstation::DriverKind::stand_in;
    if (network.ltoudp) {
        atalk.ltoudp = atalk::LtoudpSettings{network.ltoudp_interface, 0};
        atalk.real_time_factor = options_.speed.factor;
    }
    atalk.pcap = network.pcap;
    config.atalk = atalk;
    if (network.center_root) {
        root_ = *network.center_root;
    } else if (network.center_in_process) {
        temporary_root_ = std::make_unique<TemporaryFolder>("rizor-center");
        root_ = temporary_root_->path();
    }
}

void TlkwatchPart::join(workstation::Workstation& ws) {
    const auto path = mailbox_path_of(options_.launch);
    if (root_.empty()) {
        // A mail posted here would reach no server: the one on the network keeps its own store.
        no_store("the mail center runs outside rizor; --center-root names its store");
    } else if (path) {
        open_store(root_, *path, temporary_root_ != nullptr);
    } else {
        no_store("the mailbox id '" + digits_text(options_.launch.mailbox_id) +
                 "' is not 4 upper-case hex digits after 0000: it names no mailbox folder");
    }
    if (atalk_card::AtalkDriver* driver = ws.atalk_card()) {
        count_driver_faults(ws.machine().trace(), *driver, options_.network.driver_faults);
    }
    if (workstation::DriverProgram* program = ws.driver_program(); program && program->resident()) {
        wire::Result<DataMap, std::string> map = parse_data_map(LTDRIVER_MAP_TEXT);
        if (!map) {
            throw SetupError("LTDRIVER's data map: " + map.error());
        }
        driver_status_trace_ =
            std::make_unique<DriverStatusTrace>(ws.machine(), *map, program->psp());
    }
    if (atalk_card::DriverTrace* driver_trace = ws.driver_trace()) {
        wire::Result<DataMap, std::string> map = parse_data_map(TLKWATCH_MAP_TEXT);
        if (!map) {
            throw SetupError("TLKWATCH's data map: " + map.error());
        }
        session_trace_ = std::make_unique<SessionTrace>(ws.machine(), *map);
        driver_trace->set_call_back_observer([this] { session_trace_->after_call_back(); });
    }
    if (options_.network.center_in_process) {
        start_center(ws);
    }
}

void TlkwatchPart::start_center(workstation::Workstation& ws) {
    CenterInRizorSettings settings;
    const std::optional<std::uint32_t> id = hex8_value(options_.launch.center_id);
    settings.center_id = id.value_or(1);
    settings.zone = options_.network.center_zone;
    settings.root = root_;
    // On the segment the server is one more node on it; on LocalTalk over UDP it has a port
    // of its own on the network, in the PC's virtual time.
    center_link_ =
        ws.segment() != nullptr ? ws.segment()->attach() : ws.ltoudp()->attach_host_port();
    center_ = std::make_unique<CenterInRizor>(ws.network_clock(), *center_link_, settings,
                                              ws.machine().trace());
}

void TlkwatchPart::before_start(workstation::Workstation& ws) {
    atalk_card::AtalkDriver* driver = ws.atalk_card();
    const auto up = [&] {
        const bool pc_up = ws.driver_program() != nullptr || driver == nullptr ||
                           (driver->node() != nullptr && driver->node()->ready());
        return pc_up && (!center_ || center_->ready());
    };
    machine::Machine& machine = ws.machine();
    const double give_up_ms = machine.now_ms() + NETWORK_UP_WITHIN_MS;
    // A script's quit stops the foreground, and with it the clock: the wait ends there too.
    while (!up() && !ws.foreground().stopped() && machine.now_ms() < give_up_ms) {
        ws.foreground().run_until(
            machine::Machine::ms_to_cycles(machine.now_ms() + NETWORK_CHECK_MS));
    }
    // A network that did not come up is TLKWATCH's to meet: the launcher starts it all the same.
}

void TlkwatchPart::started(workstation::Workstation&, const launcher::StartReport& report) {
    if (session_trace_ && report.resident) {
        session_trace_->set_psp(report.psp);
    }
}

void TlkwatchPart::tell_set_up(std::ostream& out) const {
    if (temporary_root_) {
        out << "rizor: no --center-root given: " << root_.string()
            << " is the mail center's store for this run and removed after it";
        if (store() != nullptr) {
            out << "; the mailbox " << store()->mailbox_path().text << " is made there, empty\n";
        } else {
            out << "; no mailbox is made there: " << why_no_store() << "\n";
        }
    }
    if (!center_) {
        out << "rizor: no server inside rizor: TLKWATCH finds one only if another process "
               "serves (urezad serve)\n";
    }
}

Done TlkwatchPart::on_segment(workstation::Workstation& ws, const NetworkAction& action) {
    atalk::Segment* segment = ws.segment();
    if (segment == nullptr) {
        return wire::failure("the network's faults need --net segment");
    }
    if (const auto* fault = std::get_if<NetFault>(&action)) {
        segment->set_fault(fault->kind, fault->setting);
    } else if (const auto* delay = std::get_if<NetDelay>(&action)) {
        segment->set_fixed_delay(delay->cycles);
    } else if (const auto* partition = std::get_if<NetPartition>(&action)) {
        if (partition->on) {
            segment->partition({PC_PORT});
        } else {
            segment->heal();
        }
    }
    return {};
}

Done TlkwatchPart::act(workstation::Workstation& ws, const NetworkAction& action) {
    if (acts_on_segment(action)) {
        return on_segment(ws, action);
    }
    if (!center_) {
        return wire::failure("no server inside rizor to act on");
    }
    return center_->act(action);
}

wire::Result<void, std::string> TlkwatchPart::can_run(const Script& script) const {
    for (const ScriptAction& line : script) {
        const auto* action = std::get_if<NetworkAction>(&line.arguments);
        if (action == nullptr) {
            continue;
        }
        if (acts_on_segment(*action) && options_.network.ltoudp) {
            return wire::failure(line_prefix(line) +
                                 " needs the in-process segment (--net segment)");
        }
        if (!acts_on_segment(*action) && !options_.network.center_in_process) {
            return wire::failure(line_prefix(line) + " needs the server inside rizor (" +
                                 (options_.network.ltoudp ? "--center" : "no --no-center") + ")");
        }
    }
    return {};
}

} // namespace rizor
