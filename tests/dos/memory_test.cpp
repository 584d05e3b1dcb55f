// The memory functions as a program meets them: DOS's errors with the largest size in BX,
// blocks owned by the caller's PSP, and an arena whose damage DOS notices.
#include "dos/mcb.h"
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

namespace {

using namespace dos_test;

TEST(Memory, AllocationTooLargeTellsTheLargestBlockAndThatOneCanBeHad) {
    DosPc pc;
    DosResult too_large, fitting;
    std::uint16_t psp = 0;
    pc.run([&](Program& program) {
        program.resize_own_block(IMAGE_PARAGRAPHS);
        too_large = program.call(0x4800, 0xFFFF);
        fitting = program.call(0x4800, too_large.bx);
        psp = program.psp;
    });
    EXPECT_TRUE(too_large.carry);
    EXPECT_EQ(too_large.ax, 8);
    EXPECT_GT(too_large.bx, 0x1000);
    EXPECT_FALSE(fitting.carry);
    EXPECT_EQ(fitting.ax, psp + IMAGE_PARAGRAPHS + 1); // right after its own block and MCB
}

TEST(Memory, AllocatedBlocksBelongToTheCallersPsp) {
    DosPc pc;
    std::uint16_t owner = 0, size = 0, psp = 0;
    pc.run([&](Program& program) {
        program.resize_own_block(IMAGE_PARAGRAPHS);
        const std::uint16_t block = program.call(0x4800, 0x0123).ax;
        const dos::Mcb mcb{pc.machine().memory(), static_cast<std::uint16_t>(block - 1)};
        owner = mcb.owner();
        size = mcb.size();
        psp = program.psp;
    });
    EXPECT_EQ(owner, psp);
    EXPECT_EQ(size, 0x0123);
}

TEST(Memory, GrowingBeyondTheFreeMemoryFailsWithTheMostItCouldHave) {
    DosPc pc;
    const std::uint16_t largest = pc.dos().largest_free_block().largest;
    DosResult grow, shrink;
    std::uint16_t psp = 0;
    pc.run([&](Program& program) {
        program.resize_own_block(IMAGE_PARAGRAPHS);
        grow = program.resize_own_block(0xFFFF);
        shrink = program.resize_own_block(IMAGE_PARAGRAPHS);
        psp = program.psp;
    });
    EXPECT_TRUE(grow.carry);
    EXPECT_EQ(grow.ax, 8);
    EXPECT_EQ(grow.bx, largest);
    EXPECT_FALSE(shrink.carry);
    EXPECT_NE(psp, 0);
}

TEST(Memory, FreeingSomethingThatIsNoBlockIsError9) {
    DosPc pc;
    DosResult freed;
    pc.run([&](Program& program) {
        program.p.registers().es = static_cast<std::uint16_t>(program.psp + 3);
        freed = program.call(0x4900);
    });
    EXPECT_TRUE(freed.carry);
    EXPECT_EQ(freed.ax, 9);
}

TEST(Memory, ADamagedChainIsReportedAsTrashed) {
    DosPc pc;
    DosResult allocated;
    pc.run([&](Program& program) {
        program.resize_own_block(IMAGE_PARAGRAPHS);
        // Something overwrote the MCB of the free block above the program.
        pc.machine().memory().write8(
            pc::FarAddress{static_cast<std::uint16_t>(program.psp + IMAGE_PARAGRAPHS), 0}, 'X');
        allocated = program.call(0x4800, 0x10);
    });
    EXPECT_TRUE(allocated.carry);
    EXPECT_EQ(allocated.ax, 7);
}

TEST(Memory, TheLauncherCanLeaveOnlyALittleFree) {
    DosPc pc;
    const std::uint16_t largest = pc.dos().largest_free_block().largest;
    const dos::ArenaResult taken =
        pc.dos().allocate(static_cast<std::uint16_t>(largest - 0x20), pc.dos().shell_psp());
    ASSERT_EQ(taken.error, 0);
    EXPECT_EQ(pc.dos().largest_free_block().largest, 0x1F);
    const dos::ArenaResult more = pc.dos().allocate(0x20, pc.dos().shell_psp());
    EXPECT_EQ(more.error, 8);
    EXPECT_EQ(more.largest, 0x1F);
    ASSERT_EQ(pc.dos().free_block(taken.segment), 0);
    EXPECT_EQ(pc.dos().largest_free_block().largest, largest);
}

} // namespace
