#include "apps/atalk/commands.h"
#include "apps/atalk/exit_status.h"

#include <cstdio>
#include <iostream>
#include <map>

namespace atalk_tool {

namespace {

constexpr std::uint8_t AEP_REQUEST = 1;
constexpr std::uint8_t AEP_REPLY = 2;
constexpr std::uint64_t REQUEST_INTERVAL_CYCLES = atalk::CYCLES_PER_SECOND;

std::string milliseconds(std::uint64_t cycles) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f",
                  static_cast<double>(cycles) * 1000.0 /
                      static_cast<double>(atalk::CYCLES_PER_SECOND));
    return text;
}

} // namespace

int run_echo(const StationOptions& options, const Patience& patience, atalk::DdpAddress target,
             std::uint32_t count) {
    Station station(options);
    if (!station.acquire())
        return EXIT_INTERRUPTED;
    atalk::HostClock& clock = station.clock();
    target.socket = atalk::DDP_SOCKET_AEP;
    // Each request carries its sequence number, so that a reply is matched to the moment its
    // request left.
    std::map<std::uint16_t, std::uint64_t> sent_at;
    std::uint32_t replies = 0;
    const auto socket = station.node().open_socket(0, [&](const atalk::ReceivedDdp& received) {
        const atalk::DdpDatagram& reply = received.datagram;
        if (reply.ddp_type != atalk::DDP_TYPE_AEP || reply.data.size() < 3 ||
            reply.data[0] != AEP_REPLY || reply.src.node != target.node)
            return;
        const std::uint16_t sequence =
            static_cast<std::uint16_t>(reply.data[1] << 8 | reply.data[2]);
        const auto request = sent_at.find(sequence);
        if (request == sent_at.end())
            return; // a duplicate, or one that came after its request's timeout
        const std::uint64_t round_trip = clock.now_cycles() - request->second;
        sent_at.erase(request);
        if (round_trip > patience.timeout_cycles)
            return;
        ++replies;
        std::cout << "reply from " << format_address(reply.src) << ": seq " << sequence << " time "
                  << milliseconds(round_trip) << " ms" << std::endl;
    });
    if (!socket)
        throw StationError(std::string(atalk::describe(socket.error())));
    const std::uint64_t start = clock.now_cycles();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto sequence = static_cast<std::uint16_t>(i + 1);
        clock.schedule(start + i * REQUEST_INTERVAL_CYCLES, [&, sequence] {
            atalk::DdpDatagram request;
            request.dst = target;
            request.src.socket = *socket;
            request.ddp_type = atalk::DDP_TYPE_AEP;
            request.data = {AEP_REQUEST, static_cast<std::uint8_t>(sequence >> 8),
                            static_cast<std::uint8_t>(sequence & 0xFF)};
            sent_at[sequence] = clock.now_cycles();
            station.node().send(request);
        });
    }
    const std::uint64_t last_wait =
        start + (count - 1) * REQUEST_INTERVAL_CYCLES + patience.timeout_cycles;
    const bool ran_out = station.run_until(last_wait, [&] { return replies == count; });
    std::cout << count << " requests, " << replies << " replies" << std::endl;
    if (!ran_out)
        return EXIT_INTERRUPTED;
    return replies > 0 ? EXIT_DONE : EXIT_FAILED;
}

} // namespace atalk_tool
