// The foreground program as the witness of what a resident routine must leave alone: a hook
// that forgets to put back the DTA, vector 24h or the current PSP it changed, or that writes
// into the stack of the code it interrupted, is reported when the foreground gets the CPU back.
#include "machine/bios_data_area.h"
#include "tests/support/fault_check.h"
#include "workstation/workstation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

enum class Slip : std::uint8_t {
    none,
    leaves_dta,
    leaves_critical_vector,
    leaves_psp,
    stack,
    changes_cx
};

struct HookState {
    pc::FarAddress previous;
    Slip slip = Slip::none;
    bool slipped = false;
};
HookState hook;

constexpr pc::FarAddress HOOK{0xC800, 0x0010};

void dos_call(pc::Platform& p, std::uint16_t ax, std::uint16_t bx, std::uint16_t ds,
              std::uint16_t dx) {
    pc::Registers& r = p.registers();
    r.ax = ax;
    r.bx = bx;
    r.ds = ds;
    r.dx = dx;
    p.interrupt(0x21);
}

// A resident hook that keeps every register of the code it interrupted, and makes its slip
// once.
pc::Return slipping_hook(pc::Platform& p) {
    p.call_as_interrupt(hook.previous);
    pc::Registers& r = p.registers();
    const pc::Registers saved = r;
    if (!hook.slipped) {
        hook.slipped = true;
        switch (hook.slip) {
        case Slip::leaves_dta:
            dos_call(p, 0x1A00, 0, 0xC800, 0x0080); // its own DTA, never put back
            break;
        case Slip::leaves_critical_vector:
            dos_call(p, 0x2524, 0, HOOK.segment, HOOK.offset);
            break;
        case Slip::leaves_psp:
            dos_call(p, 0x5000, 0xC7F0, 0, 0);
            break;
        case Slip::stack: // above the frame of the interrupt: the foreground's own words
            p.poke16(pc::FarAddress{r.ss, static_cast<std::uint16_t>(r.sp + 6)}, 0xDEAD);
            break;
        case Slip::none:
        case Slip::changes_cx: // made after the BIOS has answered, below
            break;
        }
    }
    r = saved;
    if (hook.slip == Slip::changes_cx)
        r.cx = static_cast<std::uint16_t>(r.cx + 1); // over the disk BIOS's answer
    // A disk hook hands back the BIOS's flags, as it must.
    return hook.previous == machine::bios::DISK_SERVICE ? pc::Return::keep_flags
                                                        : pc::Return::normal;
}

struct WitnessCase {
    const char* label;
    std::uint8_t vector; // 28h: the foreground waits for a key; 08h: it computes; 13h: reads
    Slip slip;
    const char* report;
};

class Witness : public ::testing::TestWithParam<WitnessCase> {};

TEST_P(Witness, SeesWhatAResidentRoutineLeftChanged) {
    const WitnessCase& c = GetParam();
    test_support::Checked<workstation::Workstation> ws{workstation::WorkstationConfig{}};
    machine::Machine& m = ws.machine();
    hook = HookState{m.vector(c.vector), c.slip, false};
    m.bind(HOOK, slipping_hook, "resident hook");
    m.set_vector(c.vector, HOOK);
    if (c.vector == 0x28)
        ws.foreground().run_until(m.now() + 3 * machine::Machine::TICK_CYCLES);
    else if (c.vector == 0x13)
        ws.foreground().use_disk(machine::Machine::TICK_CYCLES);
    else
        ws.foreground().compute(3 * machine::Machine::TICK_CYCLES);
    EXPECT_TRUE(hook.slipped);
    if (c.report == nullptr)
        return;
    ws.expect_faults();
    EXPECT_NE(m.faults().summary().find(c.report), std::string::npos) << m.faults().summary();
}

INSTANTIATE_TEST_SUITE_P(
    Slips, Witness,
    ::testing::Values(WitnessCase{"IdleHookThatPutsEverythingBack", 0x28, Slip::none, nullptr},
                      WitnessCase{"TimerHookThatPutsEverythingBack", 0x08, Slip::none, nullptr},
                      WitnessCase{
                          "LeavesItsDta", 0x28, Slip::leaves_dta,
                          "its INT 21h function 08h returned to the foreground with the DTA"},
                      WitnessCase{"LeavesItsCriticalHandler", 0x28, Slip::leaves_critical_vector,
                                  "returned to the foreground with vector 24h"},
                      WitnessCase{"LeavesItsPsp", 0x28, Slip::leaves_psp,
                                  "returned to the foreground with the current PSP"},
                      WitnessCase{"WritesIntoTheInterruptedStack", 0x08, Slip::stack,
                                  "IRQ0 (INT 08h) returned to the foreground with its stack at"},
                      WitnessCase{"DiskHookThatPutsEverythingBack", 0x13, Slip::none, nullptr},
                      WitnessCase{"DiskHookThatChangesCx", 0x13, Slip::changes_cx,
                                  "its INT 13h read returned to the foreground with CX"}),
    [](const auto& instance) { return std::string(instance.param.label); });

} // namespace
