// The launcher unloads SHRWATCH through its unload hook.
#include "shrwatch/state.h"
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

namespace shrwatch_test {

using test_support::Rig;
using test_support::write_mailbox;

namespace {

constexpr std::uint8_t TIMER = shrwatch::TIMER_VECTOR, DISK = shrwatch::DISK_VECTOR,
                       IDLE = shrwatch::IDLE_VECTOR;

pc::Return passing_disk_hook(pc::Platform& p);
pc::FarAddress previous_disk;
pc::Return passing_disk_hook(pc::Platform& p) {
    p.call_as_interrupt(previous_disk);
    return pc::Return::keep_flags;
}

TEST(Unload, GivesAllThreeVectorsBackAndTheMemoryIsFreed) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    const pc::FarAddress before[] = {rig.machine().vector(TIMER), rig.machine().vector(DISK),
                                     rig.machine().vector(IDLE)};
    rig.start();
    rig.wait_ticks(2);
    EXPECT_FALSE(rig.machine().vector(TIMER) == before[0]);
    launcher::UnloadReport report = rig.ws().launcher().unload(rig.psp());
    EXPECT_TRUE(report.found);
    EXPECT_EQ(report.result, 0);
    EXPECT_TRUE(report.freed);
    EXPECT_EQ(rig.machine().vector(TIMER), before[0]);
    EXPECT_EQ(rig.machine().vector(DISK), before[1]);
    EXPECT_EQ(rig.machine().vector(IDLE), before[2]);
    EXPECT_TRUE(rig.ws().launcher().resident_copies().empty());
    auto unloads = rig.events("unload");
    ASSERT_EQ(unloads.size(), 1u);
    EXPECT_EQ(unloads[0]["result"], 0);
    rig.wait_seconds(70); // nothing of it runs any more
}

TEST(Unload, StopsAtAVectorAnotherProgramHookedLater) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    const pc::FarAddress shr_disk = rig.machine().vector(DISK);
    const pc::FarAddress shr_idle = rig.machine().vector(IDLE);
    constexpr pc::FarAddress LATER{0x9200, 0x0010};
    previous_disk = shr_disk;
    rig.machine().bind(LATER, passing_disk_hook, "later");
    rig.machine().set_vector(DISK, LATER);

    launcher::UnloadReport report = rig.ws().launcher().unload(rig.psp());
    EXPECT_EQ(report.result, 1);
    EXPECT_FALSE(report.freed);
    EXPECT_FALSE(rig.ws().launcher().resident_copies().empty());
    EXPECT_EQ(rig.machine().vector(TIMER), (pc::FarAddress{0xF000, 0xFEA5}));
    EXPECT_EQ(rig.machine().vector(DISK), LATER);
    EXPECT_EQ(rig.machine().vector(IDLE), shr_idle);
}

} // namespace
} // namespace shrwatch_test
