// The trace: JSON lines of what a user or a peer could observe and of the machine's own events.
// Each line carries the virtual time in milliseconds since boot and the timer ticks since boot.
// Events are kept in memory for tests and, when a sink is set, written out as they happen.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace machine {

class Trace {
public:
    using Json = nlohmann::json;
    // Supplies (t_ms, tick) for each event.
    using TimeSource = std::function<std::pair<double, std::uint64_t>()>;

    void set_time_source(TimeSource source) { time_source_ = std::move(source); }
    void set_sink(std::ostream* sink) { sink_ = sink; }
    void set_keep(bool keep) { keep_ = keep; }
    // Listeners see every event as it is emitted (the terminal front end, the demo's account).
    void add_listener(std::function<void(const Json&)> listener) {
        listeners_.push_back(std::move(listener));
    }

    // Whether anyone looks at events at all; costly samplers skip their work when not.
    bool active() const { return keep_ || sink_ != nullptr || !listeners_.empty(); }

    void emit(const std::string& ev, Json fields = Json::object());

    const std::vector<Json>& events() const { return events_; }
    std::vector<Json> events(const std::string& ev) const;
    void clear() { events_.clear(); }

private:
    TimeSource time_source_;
    std::ostream* sink_ = nullptr;
    bool keep_ = true;
    std::vector<Json> events_;
    std::vector<std::function<void(const Json&)>> listeners_;
};

} // namespace machine
