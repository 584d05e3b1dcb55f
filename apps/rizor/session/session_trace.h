// {"ev":"session"} in the trace: TLKWATCH's session as it stands after each driver call-back,
// read out of the program's data segment through its published data map (data_map.h), the
// way a debugger would: `state` by name, `sequence`, `foreign_packets` (mail-center packets
// dropped because another node than the server sent them), and `flags`, the names of the flag
// bytes that are set.
#pragma once

#include "apps/rizor/session/data_map.h"
#include "machine/machine.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace rizor {

class SessionTrace {
public:
    SessionTrace(machine::Machine& machine, DataMap map)
        : machine_(machine), map_(std::move(map)) {}

    // TLKWATCH's PSP, once the launcher knows it: until then nothing is read.
    void set_psp(std::uint16_t psp) { psp_ = psp; }
    void after_call_back();

    // The event's fields as the program's memory holds them now.
    nlohmann::json snapshot() const;

private:
    std::uint32_t read(const DataField& field) const;

    machine::Machine& machine_;
    DataMap map_;
    std::uint16_t psp_ = 0;
};

} // namespace rizor
