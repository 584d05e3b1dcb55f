/*
 * Each machine tick runs sample, which has counts look up a fixed list of names in the data map
 * and read those found from the driver's segment. The result is compared with the last one
 * emitted, so unchanged ticks add nothing to the trace.
 */
#include "apps/rizor/session/driver_status_trace.h"

#include <array>
#include <string_view>

namespace rizor {

namespace {

// The fields of the map that count something dropped or done; the node and its state are
// the driver's to print.
constexpr std::array<std::string_view, 12> COUNTS = {
    "frames_received", "frames_sent", "bad_fcs",      "oversized",    "overruns",  "queue_drops",
    "send_drops",      "stray_bytes", "acquisitions", "bad_checksum", "malformed", "no_socket",
};

} // namespace

DriverStatusTrace::DriverStatusTrace(machine::Machine& machine, DataMap map, std::uint16_t psp)
    : machine_(machine), map_(std::move(map)), psp_(psp) {
    // The listener holds `this`, so the object must not move or be destroyed while the machine can
    // still tick.
    machine_.add_tick_listener([this] { sample(); });
}

std::uint32_t DriverStatusTrace::read(const DataField& field) const {
    return read_field(machine_.memory(), map_, psp_, field);
}

nlohmann::json DriverStatusTrace::counts() const {
    nlohmann::json counts = nlohmann::json::object();
    for (std::string_view name : COUNTS) {
        // A name the map lacks is left out of the object, not reported as 0.
        if (const DataField* field = map_.field(name)) {
            counts[std::string(name)] = read(*field);
        }
    }
    return counts;
}

void DriverStatusTrace::sample() {
    if (!machine_.trace().active()) {
        return;
    }
    nlohmann::json now = counts();
    // last_ starts as an empty object, so the first active sample with any mapped count is emitted
    // even if all are zero.
    if (now == last_) {
        return;
    }
    machine_.trace().emit("driver", {{"counts", now}});
    last_ = std::move(now);
}

} // namespace rizor
