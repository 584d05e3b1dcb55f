#include "apps/atalk/commands.h"
#include "apps/atalk/exit_status.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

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

int run_echo(const tool::StationOptions& options, const Patience& patience,
             atalk::DdpAddress target, std::uint32_t count) {
    tool::Station station(options);
    if (!station.acquire())
        return EXIT_INTERRUPTED;
    atalk::HostClock& clock = station.clock();
    target.socket = atalk::DDP_SOCKET_AEP;
    const std::string node = std::to_string(target.network) + "." + std::to_string(target.node);
    // Each request carries its sequence number, so that a reply is matched to the moment its
    // request left; one still waiting when its timeout is over is told as lost.
    std::map<std::uint16_t, std::uint64_t> sent_at;
    std::uint32_t sent = 0;
    std::uint32_t answered = 0; // replies and requests given up on
    std::vector<std::uint64_t> round_trips;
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
        ++answered;
        round_trips.push_back(round_trip);
        std::cout << "reply from " << tool::format_address(reply.src) << ": seq " << sequence
                  << " time " << milliseconds(round_trip) << " ms" << std::endl;
    });
    if (!socket)
        throw tool::StationError(std::string(atalk::describe(socket.error())));
    const std::uint64_t start = clock.now_cycles();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto sequence = static_cast<std::uint16_t>(i + 1);
        const std::uint64_t at = start + i * REQUEST_INTERVAL_CYCLES;
        clock.schedule(at, [&, sequence] {
            atalk::DdpDatagram request;
            request.dst = target;
            request.src.socket = *socket;
            request.ddp_type = atalk::DDP_TYPE_AEP;
            request.data = {AEP_REQUEST, static_cast<std::uint8_t>(sequence >> 8),
                            static_cast<std::uint8_t>(sequence & 0xFF)};
            sent_at[sequence] = clock.now_cycles();
            ++sent;
            station.node().send(request);
        });
        clock.schedule(at + patience.timeout_cycles, [&, sequence] {
            if (sent_at.erase(sequence) == 0)
                return;
            ++answered;
            std::cout << "no reply from " << node << ":4: seq " << sequence << std::endl;
        });
    }
    const std::uint64_t last_wait =
        start + (count - 1) * REQUEST_INTERVAL_CYCLES + patience.timeout_cycles + 1;
    const bool ran_out = station.run_until(last_wait, [&] { return answered == count; });

    // As ping ends: what was lost, and the round trips of what came back.
    const std::uint32_t replies = static_cast<std::uint32_t>(round_trips.size());
    const unsigned loss = sent == 0 ? 0 : static_cast<unsigned>((sent - replies) * 100 / sent);
    std::cout << "--- " << node << " echo statistics ---\n"
              << sent << " requests, " << replies << " replies, " << loss << "% loss" << std::endl;
    if (!round_trips.empty()) {
        std::uint64_t total = 0;
        for (const std::uint64_t trip : round_trips)
            total += trip;
        std::cout << "round-trip min/avg/max = "
                  << milliseconds(*std::min_element(round_trips.begin(), round_trips.end())) << "/"
                  << milliseconds(total / round_trips.size()) << "/"
                  << milliseconds(*std::max_element(round_trips.begin(), round_trips.end()))
                  << " ms" << std::endl;
    }
    if (!ran_out)
        return EXIT_INTERRUPTED;
    if (replies == 0) {
        std::cerr << "atalk: no reply from node " << node
                  << "; atalk lookup lists the named nodes and their addresses\n";
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

} // namespace atalk_tool
