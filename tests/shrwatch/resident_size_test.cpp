// What SHRWATCH's start-up leaves behind: the memory it keeps resident with its reserve, a
// block grown to hold that reserve, the launch block of a direct run, and the nine texts that
// its resident copy carries.
#include "file_call_faults.h"
#include "resident/common_state.h"
#include "resident/messages.h"
#include "shrwatch/state.h"
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace shrwatch_test {

using test_support::Rig;
using test_support::RigOptions;
using test_support::write_mailbox;

namespace {

constexpr std::uint8_t TIMER = shrwatch::TIMER_VECTOR, DISK = shrwatch::DISK_VECTOR,
                       IDLE = shrwatch::IDLE_VECTOR;

constexpr std::uint16_t paragraphs(std::uint32_t bytes) {
    return static_cast<std::uint16_t>((bytes + 15) / 16);
}
constexpr std::uint16_t PSP_PARAGRAPHS = 16;
// The program as DOS loads it: PSP, code, data with the stack at its end.
constexpr std::uint16_t IMAGE_PARAGRAPHS =
    PSP_PARAGRAPHS + paragraphs(shrwatch::CODE_BYTES) + paragraphs(shrwatch::DATA_AREA_BYTES);
// What it keeps: all of that and 1024 bytes of reserve.
constexpr std::uint16_t RESIDENT_PARAGRAPHS = IMAGE_PARAGRAPHS + 64;

TEST(ResidentSize, IsTheImageUpToTheEndOfItsDataAndSixtyFourParagraphs) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    const launcher::StartReport started = rig.start();
    ASSERT_TRUE(started.resident);
    EXPECT_EQ(started.paragraphs, RESIDENT_PARAGRAPHS);
    int keeps = 0;
    for (const auto& call : rig.events("dos"))
        if (call["fn"] == "31" && call["program"] == "SHRWATCH") {
            ++keeps;
            EXPECT_EQ(call["paragraphs"], RESIDENT_PARAGRAPHS);
        }
    EXPECT_EQ(keeps, 1);
    const auto exits = rig.events("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["resident"], true);
    EXPECT_EQ(exits[0]["code"], 0);
    EXPECT_EQ(exits[0]["paragraphs"], RESIDENT_PARAGRAPHS);
}

// A loader that gives the program only the memory its image needs, as DOS does for a program
// whose header asks for no more: SHRWATCH's block ends right after its stack, with the memory
// DOS had offered left free behind it, and PSP:0002 says so. A hook in front of DOS does it at
// SHRWATCH's first call, before the program has looked at its memory.
class ImageOnlyLoader {
public:
    explicit ImageOnlyLoader(Rig& rig) : rig_(rig) {
        machine::Machine& m = rig.machine();
        previous_ = m.vector(0x21);
        m.bind_host(
            AT, [this] { return on_int21(); }, "loader");
        m.set_vector(0x21, AT);
    }

private:
    static constexpr pc::FarAddress AT{0xD300, 0x0010};

    pc::Return on_int21() {
        machine::Machine& m = rig_.machine();
        dos::Dos& dos = rig_.ws().dos();
        const std::uint16_t psp = dos.current_psp();
        if (!done_ && dos.program_name(psp) == "SHRWATCH") {
            done_ = true;
            if (dos.resize_block(psp, IMAGE_PARAGRAPHS).error != 0)
                ADD_FAILURE() << "could not cut SHRWATCH's block to its image";
            m.memory().write16(pc::FarAddress{psp, 0x02},
                               static_cast<std::uint16_t>(psp + IMAGE_PARAGRAPHS));
        }
        return pass_on_to_dos(m, previous_);
    }

    Rig& rig_;
    pc::FarAddress previous_;
    bool done_ = false;
};

struct MemoryCase {
    const char* name;
    std::uint16_t free_paragraphs;
    bool image_only; // the block given is cut to the image
    bool resident;
};

class ReserveMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(ReserveMemory, FitsExactlyOrFailsWithTheMemoryBanner) {
    RigOptions options;
    options.free_paragraphs = GetParam().free_paragraphs;
    Rig rig(options);
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    const pc::FarAddress before[] = {rig.machine().vector(TIMER), rig.machine().vector(DISK),
                                     rig.machine().vector(IDLE)};
    std::unique_ptr<ImageOnlyLoader> loader;
    if (GetParam().image_only)
        loader = std::make_unique<ImageOnlyLoader>(rig);

    const launcher::StartReport started = rig.start();
    ASSERT_EQ(started.error, 0);
    EXPECT_EQ(started.console, "RIZOR is now active ");
    EXPECT_EQ(started.resident, GetParam().resident);
    bool grown = false;
    for (const auto& call : rig.events("dos"))
        if (call["fn"] == "4A" && call["program"] == "SHRWATCH" && !call["carry"].get<bool>())
            grown = grown || call["paragraphs"].get<int>() >= RESIDENT_PARAGRAPHS;
    if (GetParam().resident) {
        EXPECT_EQ(started.paragraphs, RESIDENT_PARAGRAPHS);
        if (GetParam().image_only) {
            EXPECT_TRUE(grown) << "the block was not grown to hold the reserve";
        }
        rig.wait_ticks(2);
        EXPECT_EQ(rig.worker_runs(), 1);
    } else {
        EXPECT_FALSE(grown);
        EXPECT_TRUE(rig.row_started_with("Unable to load RIZOR because of insufficient memory "));
        EXPECT_EQ(rig.machine().vector(TIMER), before[0]);
        EXPECT_EQ(rig.machine().vector(DISK), before[1]);
        EXPECT_EQ(rig.machine().vector(IDLE), before[2]);
        rig.wait_seconds(3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arena, ReserveMemory,
    ::testing::Values(MemoryCase{"JustEnough", RESIDENT_PARAGRAPHS, false, true},
                      MemoryCase{"OneParagraphShort", RESIDENT_PARAGRAPHS - 1, false, false},
                      MemoryCase{"ImageOnlyGrownToJustEnough", RESIDENT_PARAGRAPHS, true, true},
                      MemoryCase{"ImageOnlyOneParagraphShort", RESIDENT_PARAGRAPHS - 1, true,
                                 false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- a direct run leaves the path where the unload hook would go --------------------------------

class DirectRun : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(DirectRun, LeavesThePathBytesUnderTheUnloadHook) {
    RigOptions options;
    options.launch_marker = GetParam();
    std::array<std::uint8_t, 24> path{};
    for (std::size_t i = 0; i < path.size(); ++i)
        path[i] = static_cast<std::uint8_t>('A' + i);
    options.raw_mailbox_path = path;
    Rig rig(options);
    const launcher::StartReport started = rig.start();
    ASSERT_FALSE(started.resident);
    EXPECT_EQ(started.console, "Run RIZOR; do not run SHRWATCH directly ");
    const machine::Memory& memory = rig.machine().memory();
    for (std::uint16_t i = 0; i < path.size(); ++i)
        EXPECT_EQ(memory.read8(pc::FarAddress{started.psp, static_cast<std::uint16_t>(0x8B + i)}),
                  path[i])
            << "path byte " << i;
}

INSTANTIATE_TEST_SUITE_P(LaunchMarkers, DirectRun, ::testing::Values(0, 2));

// --- the message table of the resident copy -----------------------------------------------------

TEST(Messages, ResidentCopyHoldsTheNineTextsExactly) {
    const char* const expected[] = {
        "* * * You cannot receive Alerts because of a Dedozov Urezad problem * * * ",
        "Unable to load RIZOR because of insufficient memory ",
        "DOS Version 3.0 or later required to run RIZOR ",
        "Run RIZOR; do not run SHRWATCH directly ",
        "You are running incompatible RIZOR and Kelvo Dedozov Urezad versions ",
        "Your network adaptor software driver is missing or incomplete ",
        "Dedozov Urezad not found ",
        "Run RIZOR; do not run TLKWATCH directly ",
        "RIZOR is now active ",
    };
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    ASSERT_TRUE(rig.start().resident);
    // The state as it lies in the resident copy's data segment, after printing its message.
    const std::uint16_t data_segment =
        static_cast<std::uint16_t>(rig.psp() + PSP_PARAGRAPHS + paragraphs(shrwatch::CODE_BYTES));
    auto state = std::make_unique<resident::CommonState>();
    rig.machine().memory().read_block(pc::FarAddress{data_segment, 0}.linear(), state.get(),
                                      sizeof(resident::CommonState));
    ASSERT_EQ(state->data_segment, data_segment);
    for (std::uint8_t i = 0; i < resident::MESSAGE_COUNT; ++i)
        EXPECT_EQ(std::string(resident::message_text(*state, i)), expected[i]) << "message " << +i;
}

} // namespace
} // namespace shrwatch_test
