#include "apps/rizor/session/session_trace.h"

namespace rizor {

std::uint32_t SessionTrace::read(const DataField& field) const {
    return read_field(machine_.memory(), map_, psp_, field);
}

nlohmann::json SessionTrace::snapshot() const {
    nlohmann::json event = nlohmann::json::object();
    if (const DataField* state = map_.field("session_state")) {
        event["state"] = map_.state_name(read(*state));
    }
    if (const DataField* sequence = map_.field("sequence_counter")) {
        event["sequence"] = read(*sequence);
    }
    if (const DataField* foreign = map_.field("foreign_packets")) {
        event["foreign_packets"] = read(*foreign);
    }
    nlohmann::json flags = nlohmann::json::array();
    for (const DataField& flag : map_.flags) {
        if (read(flag) != 0) {
            flags.push_back(flag.name);
        }
    }
    event["flags"] = std::move(flags);
    return event;
}

void SessionTrace::after_call_back() {
    if (psp_ == 0 || !machine_.trace().active()) {
        return;
    }
    machine_.trace().emit("session", snapshot());
}

} // namespace rizor
