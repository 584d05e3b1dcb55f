// The faults a test plans for DOS: each planned fault is met once, where it was planned for.
#include "dos/fault_plan.h"

#include <gtest/gtest.h>

namespace {

// One of the two planned errors 5 is still left when the second plan arrives. It is dropped and
// not queued: the next open gets 32 and the one after it none.
TEST(FaultPlan, AnOpenErrorComesForItsCountAndALaterPlanReplacesIt) {
    dos::FaultPlan plan;
    EXPECT_EQ(plan.take_open_error(), std::nullopt);
    plan.fail_opens(5, 2);
    EXPECT_EQ(plan.take_open_error(), 5);
    plan.fail_opens(32, 1);
    EXPECT_EQ(plan.take_open_error(), 32);
    EXPECT_EQ(plan.take_open_error(), std::nullopt);
}

// Asking for drive C uses up nothing, while F and f draw on the same count of two.
TEST(FaultPlan, ADriveErrorComesOnlyOnItsDriveWhateverTheCase) {
    dos::FaultPlan plan;
    plan.fail_drive('f', 2);
    EXPECT_FALSE(plan.take_drive_error('C'));
    EXPECT_TRUE(plan.take_drive_error('F'));
    EXPECT_TRUE(plan.take_drive_error('f'));
    EXPECT_FALSE(plan.take_drive_error('F'));
    // Opens are not drive calls.
    EXPECT_EQ(plan.take_open_error(), std::nullopt);
}

class FaultPlanNotADrive : public ::testing::TestWithParam<char> {};

TEST_P(FaultPlanNotADrive, PlansNothingAndMeetsNothing) {
    dos::FaultPlan plan;
    plan.fail_drive(GetParam(), 3);
    EXPECT_FALSE(plan.take_drive_error(GetParam()));
    // The sweep catches a character wrongly turned into a letter. C3h, for example, becomes 'C'
    // (43h) if its top bit is lost, and '@' and '[' lie just outside A to Z.
    for (char drive = 'A'; drive <= 'Z'; ++drive)
        EXPECT_FALSE(plan.take_drive_error(drive)) << drive;
}

INSTANTIATE_TEST_SUITE_P(Letters, FaultPlanNotADrive,
                         ::testing::Values('@', '[', '`', '{', '1', '\0', '\xC3'));

} // namespace
