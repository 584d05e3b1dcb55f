// The disk BIOS as a caller of INT 13h meets it: each call takes its time with interrupts
// enabled, answers AH = 0 with the carry clear and the caller's other flags kept, can be made
// to fail, and tells DOS while it is in progress.
#include "machine/bios_data_area.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"

#include <gtest/gtest.h>

namespace {

using machine::DiskBios;
using machine::Machine;

constexpr std::uint8_t DISK_VECTOR = 0x13;
constexpr std::uint16_t CALLER_FLAGS = pc::FLAG_INTERRUPT | pc::FLAG_ZERO | pc::FLAG_CARRY | 0x2;

struct DiskTest : ::testing::Test {
    test_support::Checked<machine::VirtualPc> vpc;
    Machine& pc = vpc.machine();
    DiskBios& disk = vpc.disk();

    // INT 13h with function `function`; gives the virtual time it took in ms.
    double disk_call(std::uint8_t function, std::uint16_t flags = CALLER_FLAGS) {
        pc::Registers& r = pc.registers();
        r.ax = static_cast<std::uint16_t>((function << 8) | 1); // one sector
        r.flags = flags;
        double before = pc.now_ms();
        pc.interrupt(DISK_VECTOR);
        return pc.now_ms() - before;
    }
};

struct FunctionCase {
    std::uint8_t function;
    double ms;
};

class DiskFunctionTest : public DiskTest, public ::testing::WithParamInterface<FunctionCase> {};

TEST_P(DiskFunctionTest, TakesItsTimeAndAnswersSuccessKeepingTheCallersFlags) {
    const double elapsed = disk_call(GetParam().function);

    EXPECT_NEAR(elapsed, GetParam().ms, 0.1);
    const pc::Registers& r = pc.registers();
    EXPECT_EQ(r.ah(), DiskBios::STATUS_OK);
    EXPECT_EQ(r.flags, CALLER_FLAGS & ~pc::FLAG_CARRY);
    EXPECT_FALSE(disk.in_progress());
}

INSTANTIATE_TEST_SUITE_P(Functions, DiskFunctionTest,
                         ::testing::Values(FunctionCase{0x00, DiskBios::CONTROL_MS},
                                           FunctionCase{0x01, DiskBios::CONTROL_MS},
                                           FunctionCase{0x02, DiskBios::TRANSFER_MS},
                                           FunctionCase{0x03, DiskBios::TRANSFER_MS},
                                           FunctionCase{0x04, DiskBios::TRANSFER_MS},
                                           FunctionCase{0x08, DiskBios::CONTROL_MS}));

TEST_F(DiskTest, TimerTicksAreServedDuringCallsMadeWithInterruptsDisabled) {
    const pc::FarAddress tick_count = machine::bda::at(machine::bda::TICK_COUNT);
    const std::uint32_t count_before = pc.memory().read32(tick_count);
    const std::uint64_t raised_before = pc.ticks_since_boot();
    bool seen_in_progress = false;
    pc.schedule(pc.now() + Machine::ms_to_cycles(5),
                [&] { seen_in_progress = disk.in_progress(); });

    const std::uint16_t caller_flags = 0x2; // IF clear
    for (int call = 0; call < 8; ++call)
        disk_call(0x02, caller_flags);

    EXPECT_TRUE(seen_in_progress);
    EXPECT_FALSE(disk.in_progress());
    EXPECT_GE(pc.ticks_since_boot() - raised_before, 2u);
    EXPECT_EQ(pc.memory().read32(tick_count) - count_before, pc.ticks_since_boot() - raised_before);
    // Back with interrupts enabled: the BIOS turned them on to wait for the drive.
    EXPECT_EQ(pc.registers().flags, caller_flags | pc::FLAG_INTERRUPT);
    EXPECT_EQ(disk.calls(), 8u);
}

TEST_F(DiskTest, InjectedErrorFailsTheNextCallOnlyAndStatusReportsIt) {
    disk.fail_next(DiskBios::STATUS_TIMEOUT);

    disk_call(0x02);
    EXPECT_EQ(pc.registers().ah(), DiskBios::STATUS_TIMEOUT);
    EXPECT_TRUE(pc.registers().carry());

    disk_call(0x01); // status of the last operation
    EXPECT_EQ(pc.registers().ah(), DiskBios::STATUS_TIMEOUT);
    EXPECT_TRUE(pc.registers().carry());

    disk_call(0x02);
    EXPECT_EQ(pc.registers().ah(), DiskBios::STATUS_OK);
    EXPECT_FALSE(pc.registers().carry());
    EXPECT_EQ(pc.registers().flags & pc::FLAG_ZERO, pc::FLAG_ZERO);
}

} // namespace
