#include "apps/tool/station.h"

#include "apps/tool/interrupt.h"

#include <chrono>
#include <random>

#include <unistd.h>

namespace tool {

namespace {

// 8 lapENQs a quarter second apart for each number tried: far less than this unless the
// segment is nearly full.
constexpr std::uint64_t ACQUIRE_CYCLES = 30 * atalk::CYCLES_PER_SECOND;

atalk::LtoudpLink open_link(const StationOptions& options) {
    try {
        return atalk::LtoudpLink(atalk::LtoudpSettings{options.interface_address, 0});
    } catch (const atalk::LinkError& error) {
        throw StationError(error.what());
    }
}

atalk::NodeSettings node_settings(const StationOptions& options) {
    atalk::NodeSettings settings;
    settings.preferred_node = options.preferred_node;
    // Processes started together must not all try the same numbers.
    settings.seed = std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32);
    return settings;
}

} // namespace

CapturedLink::CapturedLink(atalk::Link& link, atalk::EventClock& clock, atalk::PcapWriter* capture)
    : link_(link), clock_(clock), capture_(capture) {
    if (capture_ != nullptr) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto since_start =
            static_cast<double>(clock_.now_cycles()) / atalk::CYCLES_PER_SECOND;
        capture_->set_clock_start(
            std::chrono::duration_cast<std::chrono::microseconds>(now).count() -
            static_cast<std::int64_t>(since_start * 1e6));
    }
}

void CapturedLink::capture(const atalk::Frame& frame) {
    if (capture_ != nullptr && (!filter_ || filter_(frame)))
        capture_->write(frame, clock_.now_cycles());
}

void CapturedLink::send(const atalk::Frame& frame) {
    capture(frame);
    link_.send(frame);
}

void CapturedLink::set_receiver(Receiver receiver) {
    link_.set_receiver([this, receiver = std::move(receiver)](const atalk::Frame& frame) {
        capture(frame);
        if (receiver)
            receiver(frame);
    });
}

Station::Station(const StationOptions& options, atalk::PcapWriter* capture)
    : link_(open_link(options)), captured_(link_, clock_, capture),
      node_(clock_, captured_, node_settings(options)), routers_(clock_, node_),
      nbp_(clock_, node_, &routers_, "") {}

bool Station::listen(std::uint64_t deadline_cycles) {
    return run_until(deadline_cycles);
}

bool Station::acquire() {
    node_.start();
    if (!run_for(ACQUIRE_CYCLES, [this] { return node_.ready(); }))
        return false;
    if (!node_.ready())
        throw StationError("no node number could be acquired on the segment");
    return true;
}

bool Station::run_until(std::uint64_t deadline_cycles, const std::function<bool()>& done) {
    clock_.run_until(deadline_cycles, link_, [&done] { return interrupted() || (done && done()); });
    return !interrupted();
}

bool Station::run_for(std::uint64_t cycles, const std::function<bool()>& done) {
    return run_until(clock_.now_cycles() + cycles, done);
}

std::string format_address(const atalk::DdpAddress& address) {
    return std::to_string(address.network) + "." + std::to_string(address.node) + ":" +
           std::to_string(address.socket);
}

} // namespace tool
