#include "apps/atalk/commands.h"
#include "apps/atalk/exit_status.h"
#include "wire/hex_text.h"

#include <iostream>

namespace atalk_tool {

int run_register(const tool::StationOptions& options, const atalk::Entity& name,
                 std::optional<std::uint64_t> run_cycles) {
    tool::Station station(options);
    if (!station.acquire())
        return EXIT_INTERRUPTED;
    // A line that cannot be written ends the run: nobody would see the datagrams after it.
    bool output_failed = false;
    const auto socket =
        station.node().open_socket(0, [&output_failed](const atalk::ReceivedDdp& received) {
            const atalk::DdpDatagram& datagram = received.datagram;
            std::cout << "datagram from " << tool::format_address(datagram.src) << " type "
                      << unsigned{datagram.ddp_type} << ": " << wire::hex_bytes(datagram.data)
                      << std::endl;
            output_failed = output_failed || !std::cout;
        });
    if (!socket)
        throw tool::StationError(std::string(atalk::describe(socket.error())));
    // NBP's confirm rule: a name that another node answers for is not registered again.
    atalk::LookupSettings confirm;
    confirm.transmissions = 2;
    confirm.interval_cycles = atalk::CYCLES_PER_SECOND / 2;
    std::optional<std::vector<atalk::NbpMatch>> found;
    station.nbp().lookup(
        name, confirm, [&found](const std::vector<atalk::NbpMatch>& matches) { found = matches; });
    if (!station.run_for(confirm.transmissions * confirm.interval_cycles + atalk::CYCLES_PER_SECOND,
                         [&found] { return found.has_value(); }))
        return EXIT_INTERRUPTED;
    if (found && !found->empty()) {
        std::cerr << "atalk: " << atalk::format_entity(found->front().entity)
                  << " is registered on the network already, at "
                  << tool::format_address(found->front().address) << "\n";
        station.node().close_socket(*socket);
        return EXIT_REFUSED;
    }
    if (const auto refused = station.nbp().register_name(name, *socket);
        refused != atalk::RegisterError::none)
        throw tool::StationError("cannot register " + atalk::format_entity(name) + ": " +
                                 std::string(atalk::describe(refused)));
    const atalk::DdpAddress at{station.node().network(), station.node().node_number(), *socket};
    std::cout << "registered " << atalk::format_entity(name) << " at " << tool::format_address(at)
              << std::endl;
    output_failed = output_failed || !std::cout;
    const auto stop = [&output_failed] { return output_failed; };
    const bool ran_out =
        output_failed ||
        (run_cycles ? station.run_for(*run_cycles, stop)
                    : station.run_until(std::numeric_limits<std::uint64_t>::max(), stop));
    // Nobody may find the name once the tool has gone.
    station.nbp().remove_name(name);
    station.node().close_socket(*socket);
    if (output_failed)
        return EXIT_FAILED; // main says which output
    return ran_out ? EXIT_DONE : EXIT_INTERRUPTED;
}

} // namespace atalk_tool
