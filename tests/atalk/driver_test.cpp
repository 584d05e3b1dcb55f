// The AppleTalk driver in the virtual PC, driven as a program drives it: parameter blocks in
// the program's memory, the driver's software interrupt, completion routines called back with
// DS on the block's segment, one at a time, from the driver's hook of the PC timer.
#include "atalk/driver/driver.h"
#include "machine/bios_data_area.h"
#include "workstation/workstation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace atalk::driver;
using machine::Machine;

// A small program of the test's own: a block of memory with parameter blocks in it and
// completion routines bound in it.
struct Rig {
    explicit Rig(DriverSettings settings = {})
        : ws(workstation::WorkstationConfig{}), driver(ws.machine(), ws.dos(), settings) {
        program = ws.dos().allocate(0x40, ws.dos().shell_psp()).segment;
    }
    Machine& m() { return ws.machine(); }
    pc::FarAddress at(std::uint16_t offset) const { return {program, offset}; }
    void issue(pc::FarAddress block) {
        pc::Registers& r = m().registers();
        const pc::Registers saved = r;
        r.ds = block.segment;
        r.bx = block.offset;
        m().interrupt(0x5C);
        r = saved;
    }
    std::int16_t status(pc::FarAddress block) {
        return static_cast<std::int16_t>(m().memory().read16(block.plus(2)));
    }
    void block(pc::FarAddress at, std::uint16_t command, pc::FarAddress completion = {},
               std::uint16_t units = 0) {
        machine::Memory& memory = m().memory();
        for (std::uint16_t i = 0; i < 32; ++i)
            memory.write8(at.plus(i), 0);
        memory.write16(at, command);
        memory.write16(at.plus(4), completion.offset);
        memory.write16(at.plus(6), completion.segment);
        memory.write16(at.plus(12), units);
    }
    std::uint32_t bios_ticks() { return m().memory().read32(machine::bda::at(0x6C)); }

    workstation::Workstation ws;
    AtalkDriver driver;
    std::uint16_t program = 0;
};

TEST(Driver, SitsAtItsVectorWithItsSignatureBeforeTheEntry) {
    Rig rig;
    const pc::FarAddress entry = rig.m().vector(0x5C);
    EXPECT_EQ(entry.segment, rig.driver.segment());
    std::string signature;
    for (std::uint16_t i = 0; i < 9; ++i)
        signature.push_back(static_cast<char>(rig.m().memory().read8(
            pc::FarAddress{entry.segment, static_cast<std::uint16_t>(entry.offset - 16 + i)})));
    EXPECT_EQ(signature, "AppleTalk");

    Rig elsewhere(DriverSettings{.vector = std::uint8_t{0x70}});
    EXPECT_EQ(elsewhere.m().vector(0x70).segment, elsewhere.driver.segment());
    Rig none(DriverSettings{.vector = std::nullopt});
    EXPECT_FALSE(none.driver.loaded());
}

struct NetworkCase {
    const char* label;
    std::int16_t network_info;
    std::int16_t initialise;
    std::int16_t first_answer; // to command 3 with -1 preset
    std::int16_t after_init;   // command 1's status, then command 3 again
};

class DriverNetwork : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(DriverNetwork, CommandThreeAndOneAnswerAsSet) {
    const NetworkCase& c = GetParam();
    Rig rig(
        DriverSettings{.network_info_status = c.network_info, .initialise_status = c.initialise});
    const pc::FarAddress info = rig.at(0x100), init = rig.at(0x140);
    rig.block(info, COMMAND_NETWORK_INFO);
    rig.m().memory().write16(info.plus(2), 0xFFFF);
    rig.m().memory().write32(info.plus(14),
                             (static_cast<std::uint32_t>(rig.program) << 16) | 0x200);
    rig.m().memory().write16(info.plus(18), 100);
    rig.issue(info);
    EXPECT_EQ(rig.status(info), c.first_answer);
    rig.block(init, COMMAND_INITIALISE);
    rig.issue(init);
    EXPECT_EQ(rig.status(init), c.after_init);
    EXPECT_FALSE(rig.m().faults().any()) << rig.m().faults().summary();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DriverNetwork,
    ::testing::Values(NetworkCase{"Ready", STATUS_OK, STATUS_OK, STATUS_OK, STATUS_OK},
                      NetworkCase{"NotProcessed", STATUS_NOT_PROCESSED, STATUS_OK, -1, STATUS_OK},
                      NetworkCase{"NeedsInitialising", STATUS_NOT_INITIALISED, STATUS_OK, -123,
                                  STATUS_OK},
                      NetworkCase{"InitialisingFails", STATUS_NOT_INITIALISED, -7, -123, -7}),
    [](const auto& instance) { return std::string(instance.param.label); });

// The program's timer completion: counts, notes DS and the BIOS tick, and issues its block
// again with 180 units, as a session timer does.
struct TimerSeen {
    std::vector<std::uint32_t> ticks;
    std::vector<std::uint16_t> ds;
    Rig* rig = nullptr;
    pc::FarAddress block;
    bool rearm = true;
    std::uint64_t busy_cycles = 0;
};
TimerSeen seen;

pc::Return on_timer(pc::Platform& p) {
    seen.ticks.push_back(seen.rig->bios_ticks());
    seen.ds.push_back(p.registers().ds);
    if (seen.busy_cycles > 0) // a banner's worth of work, interrupts enabled
        for (std::uint64_t i = 0; i < seen.busy_cycles; ++i)
            p.in8(0x61);
    if (seen.rearm) {
        p.poke16(seen.block.plus(12), 180);
        seen.rig->issue(seen.block);
    }
    return pc::Return::normal;
}

TEST(DriverTimer, CompletesAfterItsUnitsAndAgainEveryPeriodWithDsOnTheBlock) {
    Rig rig;
    const pc::FarAddress routine = rig.at(0x10);
    rig.m().bind(routine, on_timer, "program");
    seen = TimerSeen{};
    seen.rig = &rig;
    seen.block = rig.at(0x100);
    rig.block(seen.block, COMMAND_TIMER, routine, 2);
    const std::uint32_t start = rig.bios_ticks();
    rig.issue(seen.block);
    EXPECT_EQ(rig.status(seen.block), STATUS_OK);
    rig.ws.foreground().run_until(rig.m().now() + 100 * machine::PIT_INPUT_HZ);
    ASSERT_EQ(seen.ticks.size(), 3u); // at 0.5 s, 45.5 s and 90.5 s
    // Half a second is 9.1 BIOS ticks; 45 s are 819.3: one tick of tolerance.
    EXPECT_NEAR(static_cast<double>(seen.ticks[0] - start), 9.1, 1.0);
    EXPECT_NEAR(static_cast<double>(seen.ticks[1] - seen.ticks[0]), 819.3, 1.0);
    EXPECT_NEAR(static_cast<double>(seen.ticks[2] - seen.ticks[1]), 819.3, 1.0);
    EXPECT_EQ(seen.ds, (std::vector<std::uint16_t>(3, rig.program)));
    EXPECT_FALSE(rig.m().faults().any()) << rig.m().faults().summary();
}

TEST(DriverTimer, CallBacksComeOneAtATime) {
    Rig rig;
    const pc::FarAddress routine = rig.at(0x10);
    rig.m().bind(routine, on_timer, "program");
    seen = TimerSeen{};
    seen.rig = &rig;
    seen.rearm = false;
    seen.busy_cycles = machine::PIT_INPUT_HZ; // a second of work in the first call-back
    const pc::FarAddress first = rig.at(0x100), second = rig.at(0x140);
    rig.block(first, COMMAND_TIMER, routine, 2);
    rig.block(second, COMMAND_TIMER, routine, 4); // due while the first call-back runs
    rig.issue(first);
    rig.issue(second);
    rig.ws.foreground().run_until(rig.m().now() + 10 * machine::PIT_INPUT_HZ);
    ASSERT_EQ(seen.ticks.size(), 2u);
    // The second waited for the first to return, a second after it began; nested, it would
    // have begun half a second after the first.
    EXPECT_GE(seen.ticks[1] - seen.ticks[0], 18u);
    EXPECT_FALSE(rig.m().faults().any()) << rig.m().faults().summary();
}

TEST(DriverTimer, CancelDropsTheCompletionAndRefusalsSayWhy) {
    Rig rig;
    const pc::FarAddress routine = rig.at(0x10);
    rig.m().bind(routine, on_timer, "program");
    seen = TimerSeen{};
    seen.rig = &rig;
    seen.rearm = false;
    const pc::FarAddress timer = rig.at(0x100), cancel = rig.at(0x140);
    rig.block(timer, COMMAND_TIMER, routine, 2);
    rig.issue(timer);
    rig.block(cancel, COMMAND_CANCEL_TIMER);
    rig.m().memory().write16(cancel.plus(14), timer.offset);
    rig.m().memory().write16(cancel.plus(16), timer.segment);
    rig.issue(cancel);
    EXPECT_EQ(rig.status(cancel), STATUS_OK);
    rig.issue(cancel);
    EXPECT_EQ(rig.status(cancel), STATUS_NOT_ARMED);
    rig.ws.foreground().run_until(rig.m().now() + 2 * machine::PIT_INPUT_HZ);
    EXPECT_TRUE(seen.ticks.empty());

    Rig refusing(DriverSettings{.refuse_timer = true, .refuse_cancel = true});
    refusing.block(refusing.at(0x100), COMMAND_TIMER, {}, 2);
    refusing.issue(refusing.at(0x100));
    EXPECT_EQ(refusing.status(refusing.at(0x100)), STATUS_REFUSED);
    refusing.block(refusing.at(0x140), COMMAND_CANCEL_TIMER);
    refusing.issue(refusing.at(0x140));
    EXPECT_EQ(refusing.status(refusing.at(0x140)), STATUS_REFUSED);
}

TEST(DriverDetectors, ABlockIssuedAgainWhileHeldAndACallBackToNothingAreReported) {
    Rig rig;
    const pc::FarAddress timer = rig.at(0x100);
    rig.block(timer, COMMAND_TIMER, rig.at(0x0300), 2); // nothing is bound there
    rig.issue(timer);
    rig.issue(timer);
    EXPECT_EQ(rig.status(timer), STATUS_BLOCK_HELD);
    EXPECT_NE(rig.m().faults().summary().find("issued again while the driver still holds it"),
              std::string::npos);
    rig.ws.foreground().run_until(rig.m().now() + machine::PIT_INPUT_HZ);
    EXPECT_NE(rig.m().faults().summary().find("points at nothing"), std::string::npos)
        << rig.m().faults().summary();
}

} // namespace
