// A time gate that brings in events while the clock waits for the host (a frame from the
// host's network, whose bytes then come on a serial line a character apart): each of them is
// followed by an interrupt window, as every event is, so that a handler reads one byte before
// the next comes, and the UART's FIFO does not overrun.
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint8_t LINE = 4;
constexpr std::uint8_t VECTOR = 0x08 + LINE;

TEST(TimeGate, EventsItBringsInAreEachFollowedByAnInterruptWindow) {
    machine::Machine m;
    m.registers().ss = 0x9000; // a stack for the interrupts' frames
    m.registers().sp = 0xFFFE;
    int taken = 0;
    const pc::FarAddress handler{0xF000, 0x0100};
    m.bind_host(
        handler,
        [&] {
            ++taken;
            m.port_write(0x20, 0x20); // end of interrupt
            return pc::Return::normal;
        },
        "test handler");
    m.set_vector(VECTOR, handler);
    // Before each byte's event: how many of the bytes before it the handler had taken.
    std::vector<int> taken_before;
    bool brought = false;
    m.set_time_gate([&](std::uint64_t) {
        if (brought)
            return;
        brought = true;
        m.schedule(m.now() + 10, [&] {
            for (int i = 1; i <= 3; ++i)
                m.schedule(m.now() + 100 * i, [&] {
                    taken_before.push_back(taken);
                    m.pic().raise(LINE);
                });
        });
    });
    m.enable_interrupts();
    m.run_until(m.now() + 20000); // within the first tick
    m.set_time_gate({});
    EXPECT_EQ(taken_before, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(taken, 3);
    EXPECT_FALSE(m.faults().any()) << m.faults().summary();
}

} // namespace
