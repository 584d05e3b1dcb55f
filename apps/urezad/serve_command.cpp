#include "apps/urezad/serve_command.h"

#include "apps/tool/exit_status.h"
#include "apps/tool/interrupt.h"
#include "apps/tool/station.h"
#include "apps/tool/station_arguments.h"
#include "atalk/host_clock.h"
#include "atalk/ltoudp_link.h"
#include "atalk/pcap_writer.h"
#include "center/center_error.h"
#include "center/packet_server/center_log.h"
#include "center/packet_server/mail_center.h"
#include "wire/hex_text.h"

#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <random>

namespace urezad {

namespace {

using center::CenterError;
using center::ErrorKind;

// As long as the atalk tool waits for a node number.
constexpr std::uint64_t ACQUIRE_CYCLES = 30 * atalk::CYCLES_PER_SECOND;

// 1 to 8 hex digits, either case: the number whose 8 upper-case digits are the NBP object.
std::uint32_t center_id_from(const std::string& text) {
    const std::optional<std::uint32_t> value = wire::hex_number(text);
    if (!value)
        throw CenterError(ErrorKind::bad_input,
                          "--center-id '" + text + "' is not 1 to 8 hex digits (as 00001234)");
    return *value;
}

template <class T> T checked(wire::Result<T, std::string> parsed) {
    if (!parsed)
        throw CenterError(ErrorKind::bad_input, parsed.error());
    return *parsed;
}

center::MailCenterSettings settings_from(const ServeOptions& options) {
    center::MailCenterSettings settings;
    std::error_code failed;
    if (!std::filesystem::is_directory(options.root, failed))
        throw CenterError(ErrorKind::bad_input, "--root '" + options.root +
                                                    "' is not a folder (urezad create makes one)");
    settings.root = options.root;
    settings.center_id = center_id_from(options.center_id);
    const atalk::Entity name{"00000000", std::string(center::CENTER_NBP_TYPE), options.zone};
    if (const auto error = atalk::check_entity(name); error != atalk::NameError::none)
        throw CenterError(ErrorKind::bad_input,
                          "--zone '" + options.zone + "': " + std::string(atalk::describe(error)));
    // As atalk refuses "name@": an empty zone would be this zone under another spelling.
    if (options.zone.empty())
        throw CenterError(ErrorKind::bad_input,
                          "--zone '': the zone name is empty (leave out --zone for zone *)");
    settings.zone = options.zone;
    settings.confirm_name_first = true;
    if (!options.node.empty())
        settings.preferred_node =
            static_cast<std::uint8_t>(checked(tool::parse_count("--node", options.node, 1, 254)));
    // Servers started together must not all try the same node numbers.
    settings.seed = static_cast<std::uint64_t>(std::random_device{}());
    return settings;
}

} // namespace

int run_serve(const ServeOptions& options) {
    const center::MailCenterSettings settings = settings_from(options);
    std::string interface_address;
    if (!options.interface_address.empty())
        interface_address = checked(tool::parse_interface_address(options.interface_address));
    std::unique_ptr<atalk::PcapWriter> capture;
    std::optional<atalk::LtoudpLink> link;
    try {
        if (!options.pcap.empty())
            capture = std::make_unique<atalk::PcapWriter>(options.pcap);
        link.emplace(atalk::LtoudpSettings{interface_address, 0});
    } catch (const std::exception& error) { // LinkError, CaptureError: each says which and why
        throw CenterError(ErrorKind::io, error.what());
    }
    atalk::HostClock clock;
    tool::CapturedLink captured(*link, clock, capture.get());
    center::MailCenter server(clock, captured, settings);
    // A line that cannot be written ends the server, as any output it cannot write would.
    bool output_failed = false;
    center::CenterLog log(clock, [&output_failed](const std::string& line) {
        std::cout << line << std::endl;
        output_failed = output_failed || !std::cout;
    });
    server.set_log([&log](const center::CenterEvent& event) { log.take(event); });
    tool::catch_interrupts();
    const auto stop = [&output_failed] { return output_failed || tool::interrupted(); };

    server.start();
    clock.run_for(ACQUIRE_CYCLES, *link,
                  [&] { return stop() || server.ready() || server.name_taken(); });
    if (const std::optional<atalk::DdpAddress> taken = server.name_taken()) {
        // Two servers of one name would split the clients between them.
        std::cerr << "urezad: " << wire::hex_upper(settings.center_id, 8) << ":"
                  << center::CENTER_NBP_TYPE << "@" << settings.zone
                  << " is registered on the network already, at " << atalk::address_text(*taken)
                  << ": another server answers for this center id\n";
        return tool::EXIT_REFUSED;
    }
    if (!server.ready() && !stop())
        throw CenterError(ErrorKind::io, "no node number could be acquired on the segment");
    clock.run_until(std::numeric_limits<std::uint64_t>::max(), *link, stop);
    // Nobody may find the center once it has gone.
    server.stop();
    log.flush();
    if (capture)
        capture->flush();
    if (output_failed && !tool::interrupted())
        return tool::EXIT_OUTPUT_FAILED; // main says which output
    // It runs until a stop signal: ended so, as every tool that is interrupted.
    return tool::EXIT_INTERRUPTED;
}

} // namespace urezad
