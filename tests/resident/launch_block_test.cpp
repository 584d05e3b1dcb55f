// The fields a resident program reads and writes in its launch block, at their PSP offsets.
#include "machine/machine.h"
#include "resident/launch_block.h"
#include "tests/support/fault_check.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using resident::LaunchBlock;

constexpr std::uint16_t PSP = 0x5000;

struct LaunchBlockTest : ::testing::Test {
    std::unique_ptr<machine::Machine> m = std::make_unique<machine::Machine>();
    LaunchBlock block{PSP};
    test_support::FaultCheck end_check;
    void TearDown() override { end_check.at_end(m->faults()); }
    std::uint8_t byte_at(std::uint16_t offset) {
        return m->memory().read8(pc::FarAddress{PSP, offset});
    }
};

TEST_F(LaunchBlockTest, ResidentMarkerIsFourBytesFollowedByTheFlags) {
    m->memory().write8(pc::FarAddress{PSP, 0xF8}, 0x11);
    m->memory().write8(pc::FarAddress{PSP, 0xFD}, 0x06);
    block.write_resident_marker(*m);
    EXPECT_EQ(byte_at(0xF8), 0x11);
    EXPECT_EQ(byte_at(0xF9), 'R');
    EXPECT_EQ(byte_at(0xFA), 'A');
    EXPECT_EQ(byte_at(0xFB), 'Z');
    EXPECT_EQ(byte_at(0xFC), 'O');
    EXPECT_EQ(byte_at(0xFD), 0x06);
}

struct ActiveCase {
    std::uint8_t before, after;
};

class SetActive : public LaunchBlockTest, public ::testing::WithParamInterface<ActiveCase> {};

TEST_P(SetActive, SetsBitZeroAndKeepsTheOthers) {
    m->memory().write8(pc::FarAddress{PSP, 0xFD}, GetParam().before);
    block.set_active(*m);
    EXPECT_EQ(byte_at(0xFD), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Flags, SetActive,
                         ::testing::Values(ActiveCase{0x00, 0x01}, ActiveCase{0x06, 0x07},
                                           ActiveCase{0xF8, 0xF9}, ActiveCase{0x07, 0x07}));

TEST_F(LaunchBlockTest, UnloadHookIsOffsetWordThenSegmentWord) {
    m->memory().write8(pc::FarAddress{PSP, 0x9E}, 0xEE);
    m->memory().write8(pc::FarAddress{PSP, 0xA3}, 0xEE);
    block.write_unload_hook(*m, pc::FarAddress{0x1234, 0x5678});
    EXPECT_EQ(byte_at(0x9E), 0xEE);
    EXPECT_EQ(byte_at(0x9F), 0x78);
    EXPECT_EQ(byte_at(0xA0), 0x56);
    EXPECT_EQ(byte_at(0xA1), 0x34);
    EXPECT_EQ(byte_at(0xA2), 0x12);
    EXPECT_EQ(byte_at(0xA3), 0xEE);
}

TEST_F(LaunchBlockTest, ReadsTheLaunchMarkerAndReferencesItsFieldsInThePsp) {
    m->memory().write8(pc::FarAddress{PSP, 0x83}, 1);
    EXPECT_EQ(block.launch_marker(*m), 1);
    EXPECT_EQ(block.resident_flags_ref(), (pc::FarAddress{PSP, 0xFD}));
    EXPECT_EQ(block.seen_mail_id_ref(), (pc::FarAddress{PSP, 0xAE}));
    EXPECT_EQ(block.seen_notice_id_ref(), (pc::FarAddress{PSP, 0xB2}));
    EXPECT_EQ(block.field(resident::MAILBOX_PATH_OFFSET), (pc::FarAddress{PSP, 0x8B}));
}

} // namespace
