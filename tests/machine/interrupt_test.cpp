// Interrupt delivery as program code meets it: taken only while IF is set, nested when a
// handler sends its end of interrupt and re-enables interrupts, merged when interrupts stay
// disabled across ticks, and the 8259's in-service register as a hooked handler sees it.
#include "machine/bios_data_area.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"
#include "tests/support/program_code.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using machine::Machine;
using test_support::call_routine;
using test_support::data_of;
using test_support::hook_vector;
using test_support::stay_busy;

constexpr std::uint8_t TIMER_VECTOR = 0x08;
constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint8_t OCW3_READ_ISR = 0x0B;
constexpr std::uint8_t END_OF_INTERRUPT = 0x20;

struct HookData {
    pc::FarAddress previous;
    std::uint32_t entries;
    std::uint32_t depth;
    std::uint32_t deepest;
    std::uint32_t busy_cycles;
    std::uint32_t entries_while_disabled;
    std::uint8_t isr_before_chain;
    std::uint8_t isr_after_chain;
    std::uint8_t isr_outside;
};

pc::Return chaining_hook(pc::Platform& p) {
    auto& data = data_of<HookData>(p);
    ++data.entries;
    p.call_as_interrupt(data.previous);
    return pc::Return::normal;
}

// Answers the tick itself and lets the next one in while it is still busy with the first.
pc::Return reentrant_hook(pc::Platform& p) {
    auto& data = data_of<HookData>(p);
    ++data.entries;
    ++data.depth;
    data.deepest = std::max(data.deepest, data.depth);
    p.out8(PIC_COMMAND, END_OF_INTERRUPT);
    p.enable_interrupts();
    if (data.entries == 1)
        stay_busy(p, data.busy_cycles);
    --data.depth;
    return pc::Return::normal;
}

// Neither chains to the BIOS nor ends the interrupt.
pc::Return swallowing_hook(pc::Platform& p) {
    ++data_of<HookData>(p).entries;
    return pc::Return::normal;
}

pc::Return isr_probing_hook(pc::Platform& p) {
    auto& data = data_of<HookData>(p);
    p.out8(PIC_COMMAND, OCW3_READ_ISR);
    data.isr_before_chain = p.in8(PIC_COMMAND);
    p.call_as_interrupt(data.previous);
    p.out8(PIC_COMMAND, OCW3_READ_ISR);
    data.isr_after_chain = p.in8(PIC_COMMAND);
    ++data.entries;
    return pc::Return::normal;
}

pc::Return isr_probe(pc::Platform& p) {
    p.out8(PIC_COMMAND, OCW3_READ_ISR);
    data_of<HookData>(p).isr_outside = p.in8(PIC_COMMAND);
    return pc::Return::far_return;
}

pc::Return busy_with_interrupts_disabled(pc::Platform& p) {
    auto& data = data_of<HookData>(p);
    p.disable_interrupts();
    std::uint32_t before = data.entries;
    stay_busy(p, data.busy_cycles);
    data.entries_while_disabled = data.entries - before;
    p.enable_interrupts();
    return pc::Return::far_return;
}

// A timer hook that keeps the interrupt's own disabled interrupts for too long before it
// chains.
pc::Return slow_hook_with_interrupts_disabled(pc::Platform& p) {
    auto& data = data_of<HookData>(p);
    if (++data.entries == 1)
        stay_busy(p, data.busy_cycles);
    p.call_as_interrupt(data.previous);
    return pc::Return::normal;
}

struct InterruptTest : ::testing::Test {
    test_support::Checked<machine::VirtualPc> vpc;
    Machine& pc = vpc.machine();
    HookData& data = data_of<HookData>(pc);

    void SetUp() override { data = HookData{}; }

    void hook_timer(pc::FarRoutine hook) {
        data.previous = hook_vector(pc, TIMER_VECTOR, 0x0100, hook);
    }
    std::uint32_t bios_tick_count() {
        return pc.memory().read32(machine::bda::at(machine::bda::TICK_COUNT));
    }
    bool reported(const std::string& what) {
        const auto& reports = pc.faults().reports();
        return std::find(reports.begin(), reports.end(), what) != reports.end();
    }
};

TEST_F(InterruptTest, TickWaitsWhileInterruptsAreDisabledAndComesAtSti) {
    pc.run_until(5 * Machine::TICK_CYCLES - 20000);
    hook_timer(chaining_hook);
    data.busy_cycles = 40000; // across one tick boundary, well within a tick
    std::uint64_t raised_before = pc.ticks_since_boot();

    call_routine(pc, 0x0200, busy_with_interrupts_disabled);

    EXPECT_EQ(pc.ticks_since_boot() - raised_before, 1u);
    EXPECT_EQ(data.entries_while_disabled, 0u);
    EXPECT_EQ(data.entries, 1u); // taken at the STI
}

TEST_F(InterruptTest, HandlerThatReenablesInterruptsGetsTheNextTickNested) {
    hook_timer(reentrant_hook);
    data.busy_cycles = Machine::TICK_CYCLES + Machine::TICK_CYCLES / 4;
    pc.run_for(2 * Machine::TICK_CYCLES);

    EXPECT_EQ(data.deepest, 2u);
    EXPECT_EQ(data.depth, 0u);
}

TEST_F(InterruptTest, TicksMergeWhenInterruptsStayDisabledTooLong) {
    pc.run_until(5 * Machine::TICK_CYCLES + 100);
    hook_timer(chaining_hook);
    data.busy_cycles = 2 * Machine::TICK_CYCLES + Machine::TICK_CYCLES / 2;
    std::uint64_t raised_before = pc.ticks_since_boot();
    std::uint32_t count_before = bios_tick_count();

    call_routine(pc, 0x0200, busy_with_interrupts_disabled);

    ASSERT_EQ(pc.ticks_since_boot() - raised_before, 2u);
    EXPECT_EQ(data.entries, 1u);
    EXPECT_EQ(bios_tick_count() - count_before, 1u);
    vpc.expect_faults();
    EXPECT_TRUE(reported("interrupts disabled for longer than a tick"));
}

TEST_F(InterruptTest, HandlerThatKeepsInterruptsDisabledTooLongIsReported) {
    hook_timer(slow_hook_with_interrupts_disabled);
    data.busy_cycles = Machine::TICK_CYCLES + Machine::TICK_CYCLES / 4;
    pc.run_for(3 * Machine::TICK_CYCLES);
    vpc.expect_faults();
    EXPECT_TRUE(reported("interrupts disabled for longer than a tick"));
}

TEST_F(InterruptTest, InServiceRegisterShowsTheTimerUntilTheBiosEndsIt) {
    hook_timer(isr_probing_hook);
    pc.run_for(3 * Machine::TICK_CYCLES);
    call_routine(pc, 0x0200, isr_probe);

    ASSERT_GE(data.entries, 2u);
    EXPECT_EQ(data.isr_before_chain, 0x01);
    EXPECT_EQ(data.isr_after_chain, 0x00);
    EXPECT_EQ(data.isr_outside, 0x00);
}

TEST_F(InterruptTest, MissingEndOfInterruptIsReported) {
    hook_timer(swallowing_hook);
    pc.run_for(3 * Machine::TICK_CYCLES);

    // The line stays in service, so no later tick gets through.
    EXPECT_EQ(data.entries, 1u);
    vpc.expect_faults();
    EXPECT_TRUE(reported("no end of interrupt for IRQ0"));
}

} // namespace
