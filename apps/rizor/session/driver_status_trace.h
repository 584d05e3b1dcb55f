// {"ev":"driver","counts":{...}} in the trace: LTDRIVER's status block (what its link and DDP
// dropped, by reason: bad_fcs, overruns, queue_drops, ...), read out of the driver's data
// segment through its published data map at every timer tick, and written when a count has
// changed. rizor reads the driver's memory as a debugger would, never its headers.
#pragma once

#include "apps/rizor/session/data_map.h"
#include "machine/machine.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace rizor {

class DriverStatusTrace {
public:
    // Samples from now on the driver started with `psp`; the machine must outlive it.
    DriverStatusTrace(machine::Machine& machine, DataMap map, std::uint16_t psp);

    // The counts as the driver's memory holds them now.
    nlohmann::json counts() const;

private:
    void sample();
    std::uint32_t read(const DataField& field) const;

    machine::Machine& machine_;
    DataMap map_;
    std::uint16_t psp_;
    nlohmann::json last_ = nlohmann::json::object();
};

} // namespace rizor
