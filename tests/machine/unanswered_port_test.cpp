// A loop that reads a port no device answers waits for ever on a PC (the colour status port
// polled for the end of a retrace on a monochrome PC): it is reported once it has read for
// longer than a second of virtual time, and the machine halts there. Code that reads such a
// port now and then, or a few times to probe for an adapter, stays silent.
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"
#include "tests/support/program_code.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using machine::Adapter;
using machine::Machine;
using machine::VirtualPc;
using test_support::call_routine;
using test_support::data_of;
using test_support::DATA_SEGMENT;

constexpr std::uint16_t COLOUR_STATUS_PORT = 0x3DA;
constexpr std::uint8_t VERTICAL_RETRACE = 0x08;

enum class Reader : std::uint8_t { wait_out_retrace, once_a_character, probe, delay_port };

struct ReaderData {
    Reader reader;
};

// Waits, with interrupts enabled, for a vertical retrace to end and the next one to begin.
pc::Return reader(pc::Platform& p) {
    p.enable_interrupts();
    switch (data_of<ReaderData>(p).reader) {
    case Reader::wait_out_retrace:
        while ((p.in8(COLOUR_STATUS_PORT) & VERTICAL_RETRACE) != 0) {
        }
        while ((p.in8(COLOUR_STATUS_PORT) & VERTICAL_RETRACE) == 0) {
        }
        break;
    case Reader::once_a_character:
        // One look at the port before each of 40 characters, a tick apart: two seconds.
        for (int character = 0; character < 40; ++character) {
            static_cast<void>(p.in8(COLOUR_STATUS_PORT));
            for (int i = 0; i < 16; ++i)
                p.poke8(pc::FarAddress{DATA_SEGMENT, 0x100}, static_cast<std::uint8_t>(i));
            static_cast<Machine&>(p).run_for(Machine::TICK_CYCLES);
        }
        break;
    case Reader::probe:
        for (int i = 0; i < 1000; ++i)
            static_cast<void>(p.in8(COLOUR_STATUS_PORT));
        break;
    case Reader::delay_port:
        // Two seconds spent reading the delay port, which nothing answers either.
        for (std::uint32_t i = 0; i < 2 * machine::PIT_INPUT_HZ; ++i)
            static_cast<void>(p.in8(0x80));
        break;
    }
    return pc::Return::far_return;
}

struct UnansweredCase {
    const char* name;
    Adapter adapter;
    Reader reader;
    bool reported;
};

class UnansweredPort : public ::testing::TestWithParam<UnansweredCase> {};

TEST_P(UnansweredPort, ALoopThatReadsItIsReportedAndHalted) {
    const UnansweredCase& c = GetParam();
    test_support::Checked<VirtualPc> pc(machine::PcConfig{.adapter = c.adapter});
    Machine& m = pc.machine();
    data_of<ReaderData>(m).reader = c.reader;
    bool halted = false;
    const std::uint64_t start = m.now();
    // Each read spends time: a loop the detector missed ends at the run's limit.
    m.set_hard_limit(start + 3 * machine::PIT_INPUT_HZ);
    try {
        call_routine(m, 0x0100, reader);
    } catch (const machine::MachineHalt&) {
        halted = true;
    }
    EXPECT_EQ(halted, c.reported);
    if (c.reported) {
        pc.expect_faults();
        ASSERT_EQ(m.faults().reports().size(), 1u) << m.faults().summary();
        EXPECT_EQ(m.faults().reports()[0],
                  "port 03DA read in a loop for longer than a second, but no device answers it");
        // Within a tick of the second.
        EXPECT_LE(m.now() - start, machine::PIT_INPUT_HZ + Machine::TICK_CYCLES);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnansweredPort,
    ::testing::Values(
        UnansweredCase{"ColourPortWaitedOnAMonochromePc", Adapter::mda, Reader::wait_out_retrace,
                       true},
        UnansweredCase{"ColourPortWaitedOnACgaPc", Adapter::cga, Reader::wait_out_retrace, false},
        UnansweredCase{"ColourPortReadOnceACharacter", Adapter::mda, Reader::once_a_character,
                       false},
        UnansweredCase{"ColourPortProbed", Adapter::mda, Reader::probe, false},
        UnansweredCase{"DelayPortReadForTwoSeconds", Adapter::mda, Reader::delay_port, false}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
