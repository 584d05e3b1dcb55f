// The virtual PC's clock and event queue as a network's clock, so that a link inside the PC
// carries frames in virtual time, deterministically.
#pragma once

#include "atalk/clock.h"
#include "machine/machine.h"

namespace atalk_card {

class MachineClock final : public atalk::EventClock {
public:
    explicit MachineClock(machine::Machine& machine) : machine_(machine) {}
    std::uint64_t now_cycles() const override { return machine_.now(); }
    void schedule(std::uint64_t at_cycles, std::function<void()> action) override {
        machine_.schedule(at_cycles, std::move(action));
    }

private:
    machine::Machine& machine_;
};

} // namespace atalk_card
