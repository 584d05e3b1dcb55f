// The core of the virtual PC: interrupts through the vector table, the clock, the 8259.
#include "machine/bios.h"
#include "machine/bios_data_area.h"
#include "machine/machine.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"

#include <gtest/gtest.h>

namespace {

using machine::Machine;

constexpr pc::FarAddress HOOK{0x2000, 0x0100};
constexpr std::uint16_t DATA_SEGMENT = 0x2100;

struct CounterData {
    pc::FarAddress previous;
    std::uint32_t count;
};

// A timer hook as a resident program would write it: chain first, then count.
pc::Return counting_timer_hook(pc::Platform& p) {
    auto& data = *static_cast<CounterData*>(p.near_data(DATA_SEGMENT));
    p.call_as_interrupt(data.previous);
    ++data.count;
    return pc::Return::normal;
}

// At its end the fixture checks that no fault was reported (tests/support/fault_check.h).
struct CoreTest : ::testing::Test {
    Machine pc;
    machine::Bios bios{pc, machine::TimeOfDay{8, 0, 0}};
    CounterData& data =
        *reinterpret_cast<CounterData*>(pc.memory().host_pointer(DATA_SEGMENT << 4));
    test_support::FaultCheck end_check;

    void TearDown() override { end_check.at_end(pc.faults()); }
    // The test provokes faults and asserts on them itself.
    void expect_faults() { end_check.expect_faults(); }

    void hook_timer() {
        data.previous = pc.vector(0x08);
        pc.bind(HOOK, counting_timer_hook, "test");
        pc.set_vector(0x08, HOOK);
    }
};

TEST_F(CoreTest, HookedTimerCountsEveryTickOfAnHour) {
    hook_timer();
    pc.run_until(Machine::ms_to_cycles(3600.0 * 1000));
    EXPECT_EQ(data.count, 65543u);
    EXPECT_EQ(pc.memory().read32(machine::bda::at(machine::bda::TICK_COUNT)),
              machine::Bios::ticks_for({8, 0, 0}) + 65543u);
}

TEST(BiosTimer, TickCountRollsOverAtMidnight) {
    const machine::TimeOfDay start{23, 59, 59};
    test_support::Checked<machine::VirtualPc> vpc({.start = start});
    Machine& pc = vpc.machine();
    pc.run_for(Machine::ms_to_cycles(3000));

    const std::uint32_t count = pc.memory().read32(machine::bda::at(machine::bda::TICK_COUNT));
    EXPECT_EQ(count, machine::Bios::ticks_for(start) + pc.ticks_since_boot() -
                         machine::bda::TICKS_PER_DAY);
    EXPECT_LT(count, 40u);
    EXPECT_EQ(pc.memory().read8(machine::bda::at(machine::bda::MIDNIGHT_FLAG)), 1);
}

TEST_F(CoreTest, FarCallToNothingIsAFault) {
    pc.call_far(pc::FarAddress{0x1234, 0x5678});
    expect_faults();
    ASSERT_EQ(pc.faults().reports().size(), 1u);
    EXPECT_EQ(pc.faults().reports()[0], "far call to nothing at 1234:5678");
}

// A program's routine ends in its own return instruction; a far call leaves no flags word for
// an IRET or a RETF 2 to take.
TEST_F(CoreTest, FarCallToARoutineThatReturnsAsFromAnInterruptIsAFault) {
    const struct {
        pc::FarRoutine routine;
        bool fault;
    } cases[] = {
        {+[](pc::Platform&) { return pc::Return::normal; }, true},
        {+[](pc::Platform&) { return pc::Return::keep_flags; }, true},
        {+[](pc::Platform&) { return pc::Return::far_return; }, false},
    };
    for (const auto& c : cases) {
        pc.faults().clear();
        pc.bind(HOOK, c.routine, "test");
        pc.call_far(HOOK);
        if (!c.fault) {
            EXPECT_FALSE(pc.faults().any()) << pc.faults().summary();
            continue;
        }
        expect_faults();
        ASSERT_EQ(pc.faults().reports().size(), 1u);
        EXPECT_EQ(pc.faults().reports()[0], "the routine at 2000:0100 was entered by a far call "
                                            "but returns as from an interrupt");
    }
}

} // namespace
