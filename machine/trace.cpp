#include "machine/trace.h"

#include <cmath>

namespace machine {

void Trace::emit(const std::string& ev, Json fields) {
    if (!active())
        return;
    Json event = Json::object();
    double t_ms = 0;
    std::uint64_t tick = 0;
    if (time_source_) {
        auto now = time_source_();
        t_ms = now.first;
        tick = now.second;
    }
    event["t_ms"] = std::round(t_ms * 1000.0) / 1000.0;
    event["tick"] = tick;
    event["ev"] = ev;
    for (auto& [key, value] : fields.items())
        event[key] = value;
    if (sink_ != nullptr)
        *sink_ << event.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
    for (auto& listener : listeners_)
        listener(event);
    if (keep_)
        events_.push_back(std::move(event));
}

std::vector<Trace::Json> Trace::events(const std::string& ev) const {
    std::vector<Json> out;
    for (const auto& event : events_)
        if (event["ev"] == ev)
            out.push_back(event);
    return out;
}

} // namespace machine
