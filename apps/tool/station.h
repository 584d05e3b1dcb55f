// The tool's own AppleTalk node on LocalTalk over UDP: the host clock, the link, a node with
// the NBP service and the router watch, and optionally a capture of every frame the link
// carries. Every command acquires a node number on it first.
#pragma once

#include "atalk/host_clock.h"
#include "atalk/ltoudp_link.h"
#include "atalk/nbp_service.h"
#include "atalk/node.h"
#include "atalk/pcap_writer.h"
#include "atalk/router_watch.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace tool {

// The station could not take part in the network; the message says why.
class StationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StationOptions {
    std::string interface_address; // "" for the system's choice
    std::uint8_t preferred_node = 0;
};

// Hands every frame that passes, either way, to the capture as well (those the filter lets
// through, when there is one). The capture's times are the host's: cycle 0 of the clock is the
// moment the link was made.
class CapturedLink final : public atalk::Link {
public:
    using Filter = std::function<bool(const atalk::Frame&)>;

    CapturedLink(atalk::Link& link, atalk::EventClock& clock, atalk::PcapWriter* capture);
    void send(const atalk::Frame& frame) override;
    void set_receiver(Receiver receiver) override;
    void set_filter(Filter filter) { filter_ = std::move(filter); }

private:
    void capture(const atalk::Frame& frame);

    atalk::Link& link_;
    atalk::EventClock& clock_;
    atalk::PcapWriter* capture_;
    Filter filter_;
};

class Station {
public:
    // Throws StationError when the link cannot be set up.
    explicit Station(const StationOptions& options, atalk::PcapWriter* capture = nullptr);

    // Only listens: every frame the segment carries reaches the capture, and the station
    // sends nothing, takes no node number and answers nobody. False when interrupted.
    bool listen(std::uint64_t deadline_cycles);

    CapturedLink& link() { return captured_; }

    // Acquires a node number. False when interrupted first; throws StationError when no number
    // can be had.
    bool acquire();

    // Runs the network until `deadline_cycles` or until `done` says so. False when interrupted.
    bool run_until(std::uint64_t deadline_cycles, const std::function<bool()>& done = {});
    bool run_for(std::uint64_t cycles, const std::function<bool()>& done = {});

    atalk::HostClock& clock() { return clock_; }
    atalk::Node& node() { return node_; }
    atalk::NbpService& nbp() { return nbp_; }

private:
    atalk::HostClock clock_;
    atalk::LtoudpLink link_;
    CapturedLink captured_;
    atalk::Node node_;
    atalk::RouterWatch routers_;
    atalk::NbpService nbp_;
};

// net.node:socket in decimal.
std::string format_address(const atalk::DdpAddress& address);

} // namespace tool
