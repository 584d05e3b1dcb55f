// The machine's own detectors, each met by a timer hook that makes one slip a resident
// program's author makes: registers or flags handed back changed, an unbalanced stack, an end
// of interrupt of its own after the chain's, work before the chain that loses ticks or waits
// for a tick that cannot come, the speaker timer driven without its control word, a port that
// nothing answers. The same hook without the slip is reported nothing.
#include "machine/bios_data_area.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"
#include "tests/support/program_code.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using machine::Machine;
using test_support::call_routine;
using test_support::data_of;
using test_support::hook_vector;
using test_support::stay_busy;

enum class Slip : std::uint8_t {
    none,
    changes_cx,
    returns_with_interrupts_off,
    leaves_a_word_pushed,
    sends_a_second_eoi,
    works_before_the_chain,
    waits_for_a_tick_before_the_chain,
    count_without_control_word,            // after POST's boot beep set channel 2 up
    count_without_control_word_after_mode, // after another program set another mode
    control_word_inside_a_pair,
    writes_a_port_nothing_has,
    writes_ports_a_pc_has_or_may_lack,
};

// Another program's code, which leaves channel 2 in mode 0 with its low byte only.
pc::Return sets_channel_2_to_mode_0(pc::Platform& p) {
    p.out8(0x43, 0x90);
    return pc::Return::far_return;
}

struct HookData {
    pc::FarAddress previous;
    Slip slip;
    std::uint32_t runs;
};

pc::Return slipping_timer_hook(pc::Platform& p) {
    HookData& d = data_of<HookData>(p);
    pc::Registers& r = p.registers();
    const bool first = d.runs++ == 0;
    const Slip slip = first ? d.slip : Slip::none; // once is enough to be seen
    switch (slip) {
    case Slip::works_before_the_chain:
        p.enable_interrupts();
        stay_busy(p, 3 * Machine::TICK_CYCLES);
        break;
    case Slip::waits_for_a_tick_before_the_chain: {
        p.enable_interrupts();
        const std::uint32_t start = p.peek32(machine::bda::at(machine::bda::TICK_COUNT));
        while (p.peek32(machine::bda::at(machine::bda::TICK_COUNT)) == start) {
        }
        break;
    }
    default:
        break;
    }
    p.call_as_interrupt(d.previous);
    switch (slip) {
    case Slip::changes_cx:
        r.cx = static_cast<std::uint16_t>(r.cx + 1);
        break;
    case Slip::returns_with_interrupts_off:
        r.flags = static_cast<std::uint16_t>(r.flags & ~pc::FLAG_INTERRUPT);
        return pc::Return::keep_flags;
    case Slip::leaves_a_word_pushed:
        p.push(r.ax);
        break;
    case Slip::sends_a_second_eoi:
        p.out8(0x20, 0x20);
        break;
    case Slip::count_without_control_word:
    case Slip::count_without_control_word_after_mode:
        p.out8(0x42, 0x34);
        p.out8(0x42, 0x12);
        break;
    case Slip::control_word_inside_a_pair:
        p.out8(0x43, 0xB6);
        p.out8(0x42, 0x34);
        p.out8(0x43, 0xB6);
        break;
    case Slip::writes_a_port_nothing_has:
        p.out8(0x80, 0x00);  // the I/O delay port is every program's
        p.out8(0x255, 0x01); // no standard device has it
        break;
    case Slip::writes_ports_a_pc_has_or_may_lack:
        // A VGA's sequencer, graphics and attribute registers, on a CGA; the AT's CMOS clock,
        // second interrupt controller and keyboard controller; the floppy controller; the
        // serial and parallel ports.
        for (const int port : {0x3C0, 0x3C4, 0x3CE, 0x70, 0x71, 0xA0, 0xA1, 0x64, 0x60, 0x3F2,
                               0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x378, 0x278, 0x3BC})
            p.out8(static_cast<std::uint16_t>(port), 0x00);
        break;
    default:
        break;
    }
    return pc::Return::normal;
}

struct SlipCase {
    const char* label;
    Slip slip;
    const char* reported; // nullptr: nothing may be
    bool halts;
};

class TimerHookSlips : public ::testing::TestWithParam<SlipCase> {};

TEST_P(TimerHookSlips, AreReportedByTheMachine) {
    const SlipCase& c = GetParam();
    test_support::Checked<machine::VirtualPc> pc;
    Machine& m = pc.machine();
    data_of<HookData>(m) = HookData{};
    data_of<HookData>(m).slip = c.slip;
    data_of<HookData>(m).previous = hook_vector(m, 0x08, 0x0100, slipping_timer_hook);
    pc::Registers& r = m.registers();
    r.cx = 0x1111;
    if (c.slip == Slip::count_without_control_word_after_mode) {
        m.bind(pc::FarAddress{0x3000, 0}, sets_channel_2_to_mode_0, "another program");
        m.call_far(pc::FarAddress{0x3000, 0});
    }
    bool halted = false;
    try {
        // The interrupted code computes with interrupts enabled.
        m.enable_interrupts();
        stay_busy(m, 8 * Machine::TICK_CYCLES);
    } catch (const machine::MachineHalt&) {
        halted = true;
    }
    EXPECT_EQ(halted, c.halts);
    EXPECT_GE(data_of<HookData>(m).runs, 1u);
    if (c.reported == nullptr) {
        EXPECT_EQ(r.cx, 0x1111);
        return;
    }
    pc.expect_faults();
    ASSERT_TRUE(m.faults().any());
    EXPECT_NE(m.faults().summary().find(c.reported), std::string::npos) << m.faults().summary();
}

INSTANTIATE_TEST_SUITE_P(
    Slips, TimerHookSlips,
    ::testing::Values(
        SlipCase{"None", Slip::none, nullptr, false},
        SlipCase{"ChangesCx", Slip::changes_cx,
                 "IRQ0 (INT 08h, handler 2000:0100) returned to "
                 "the interrupted code with CX 1111 -> 1112",
                 false},
        SlipCase{"ReturnsWithInterruptsOff", Slip::returns_with_interrupts_off, "(IF cleared)",
                 false},
        SlipCase{"LeavesAWordPushed", Slip::leaves_a_word_pushed,
                 "unbalanced stack: the routine at 2000:0100", false},
        SlipCase{"SendsASecondEoi", Slip::sends_a_second_eoi,
                 "end of interrupt (20 to port 20) with nothing in service", false},
        SlipCase{"WorksBeforeTheChain", Slip::works_before_the_chain,
                 "timer tick lost: IRQ0 was requested again before its last request was taken "
                 "(IRQ0 still in service)",
                 false},
        SlipCase{"WaitsForATickBeforeTheChain", Slip::waits_for_a_tick_before_the_chain,
                 "waiting for memory that cannot change: interrupts are enabled but no interrupt "
                 "can be delivered (IRQ0 is still in service)",
                 true},
        // POST's boot beep left channel 2 set up: a count alone relies on that, as programs do.
        SlipCase{"CountWithoutControlWord", Slip::count_without_control_word, nullptr, false},
        SlipCase{"CountWithoutControlWordAfterAnotherMode",
                 Slip::count_without_control_word_after_mode,
                 "a timer count was written without a control word to a channel that another "
                 "program has set to another mode",
                 false},
        SlipCase{"ControlWordInsideAPair", Slip::control_word_inside_a_pair,
                 "a control word cut a low/high count byte pair of the timer in two", false},
        SlipCase{"WritesAPortNothingHas", Slip::writes_a_port_nothing_has,
                 "write of 01 to port 0255, which no device has", false},
        SlipCase{"WritesPortsAPcHasOrMayLack", Slip::writes_ports_a_pc_has_or_may_lack, nullptr,
                 false}),
    [](const auto& instance) { return std::string(instance.param.label); });

// Code that keeps using its near data without ever touching memory or a port spends no
// virtual time: the machine stops it instead of hanging the host.
pc::Return spinning_on_near_data(pc::Platform& p) {
    for (;;)
        if (data_of<HookData>(p).runs != 0)
            return pc::Return::far_return;
}

TEST(StillTime, CodeThatNeverSpendsTimeHaltsThePc) {
    test_support::Checked<machine::VirtualPc> pc;
    Machine& m = pc.machine();
    data_of<HookData>(m) = HookData{};
    EXPECT_THROW(call_routine(m, 0x0200, spinning_on_near_data), machine::MachineHalt);
    pc.expect_faults();
    EXPECT_NE(m.faults().summary().find("without virtual time advancing"), std::string::npos);
}

} // namespace
