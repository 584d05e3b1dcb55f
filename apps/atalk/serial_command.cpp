/*
 * Bridges a PC's serial line to the LocalTalk network over UDP, with an optional recording of the
 * frames. Line and bridge feed each other: bytes from the line go into the bridge, and the
 * bridge's output for the PC goes back to the line. A single loop polls the network socket and the
 * line together until the deadline or an interrupt, and then the totals are printed.
 */
#include "apps/atalk/commands.h"
#include "apps/atalk/exit_status.h"
#include "apps/atalk/serial_line.h"
#include "apps/tool/interrupt.h"
#include "atalk/serial_bridge.h"

#include <iostream>
#include <limits>
#include <memory>
#include <optional>

#include <poll.h>

namespace atalk_tool {

namespace {

// Rethrown as StationError, so that a network failure has the same type as in the other commands.
atalk::LtoudpLink open_network(const tool::StationOptions& options) {
    try {
        return atalk::LtoudpLink(atalk::LtoudpSettings{options.interface_address, 0});
    } catch (const atalk::LinkError& error) {
        throw tool::StationError(error.what());
    }
}

} // namespace

int run_serial(const tool::StationOptions& options, const SerialEndpoint& endpoint,
               const std::string& pcap, std::optional<std::uint64_t> run_cycles) {
    // The file first: one that cannot be made is refused before the network is touched.
    std::optional<atalk::PcapWriter> capture;
    if (!pcap.empty())
        capture.emplace(pcap);
    atalk::HostClock clock;
    atalk::LtoudpLink link = open_network(options);
    tool::CapturedLink network(link, clock, capture ? &*capture : nullptr);

    // Declared empty because line and bridge need each other: the bridge's sender refers to
    // `line`, while the line's events refer to the bridge. Until the line is made, the sender
    // drops its bytes.
    std::unique_ptr<SerialLine> line;
    atalk::SerialBridge bridge(network, [&line](std::span<const std::uint8_t> bytes) {
        if (line)
            line->send(bytes);
    });
    bridge.set_pc_node_listener(
        [](std::uint8_t node) { std::cout << "PC node " << unsigned{node} << std::endl; });
    SerialLine::Events events;
    events.opened = [&bridge](const std::string& peer) {
        std::cout << "PC line open: " << peer << std::endl;
        bridge.connected();
    };
    events.closed = [&bridge](const std::string& why) {
        std::cout << "PC line closed: " << why << std::endl;
        bridge.disconnected();
    };
    events.received = [&bridge](std::span<const std::uint8_t> bytes) { bridge.from_pc(bytes); };
    events.note = [](const std::string& text) { std::cout << text << std::endl; };
    line = std::make_unique<SerialLine>(endpoint, events);
    line->start();

    // The network socket must stay at index 0, where it is tested below; the line adds its own
    // after it. A negative retry time means none is due; otherwise the shorter wait wins, so 250
    // cuts 1000 to 250. `handle` runs even when poll reports nothing, which gives a due retry its
    // turn.
    const auto wait = [&](int timeout_ms) {
        std::vector<pollfd> fds{pollfd{link.descriptor(), POLLIN, 0}};
        line->add_waits(fds);
        const int retry = line->retry_in_ms();
        if (retry >= 0 && retry < timeout_ms)
            timeout_ms = retry;
        if (::poll(fds.data(), fds.size(), timeout_ms) > 0 && fds[0].revents != 0)
            link.receive_waiting(0);
        line->handle(fds);
    };
    const std::uint64_t deadline =
        run_cycles ? clock.now_cycles() + *run_cycles : std::numeric_limits<std::uint64_t>::max();
    clock.run_until(deadline, wait, [] { return tool::interrupted(); });
    if (capture)
        capture->flush();
    std::cout << "bridged " << bridge.frames_to_pc() << " frames to the PC and "
              << bridge.frames_from_pc() << " from it" << std::endl;
    return tool::interrupted() ? EXIT_INTERRUPTED : EXIT_DONE;
}

} // namespace atalk_tool
