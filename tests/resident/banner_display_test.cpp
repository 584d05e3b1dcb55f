// The banner on each adapter and display page, the modes in which it is not drawn, CGA snow,
// and calls that come while a banner runs.
#include "machine/bios_data_area.h"
#include "resident/banner.h"
#include "resident/launch_block.h"
#include "tests/resident/banner_bench.h"

#include <gtest/gtest.h>

#include <string>

namespace common_test {
namespace {

using machine::Adapter;
using resident::FLAG_ACTIVE;
using resident::FLAG_BANNER;
using resident::FLAG_BEEP;
using resident::KIND_MAIL;
using resident::KIND_MESSAGE;

// Copies 0xB0000 to 0xBFFFF, the same range whose stores the bench records, so comparing two
// copies covers pages that are not displayed as well.
std::vector<std::uint8_t> text_memory(machine::Machine& m) {
    std::vector<std::uint8_t> bytes(0x10000);
    m.memory().read_block(0xB0000, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

// The attribute is what the banner's frames are expected to carry: 0x78 in the mda case, 0x30 in
// the others.
struct DisplayCase {
    Adapter adapter;
    std::uint8_t mode;
    std::uint8_t page;
    std::uint8_t attribute;
};

class BannerDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(BannerDisplay, DrawsOnTheTopRowOfTheDisplayedPageOnly) {
    const DisplayCase c = GetParam();
    BannerBench bench(machine::PcConfig{c.adapter, c.mode, c.page, {8, 0, 0}});
    // Page 0 holds something else when another page is shown.
    if (c.page != 0)
        bench.machine.memory().write_block(0xB8000, "page zero", 9);
    // Taken after the bytes for page 0 are written, so that they count as contents the banner must
    // leave alone.
    const auto memory_before = text_memory(bench.machine);

    bench.program.show("Display", KIND_MAIL, 3);

    EXPECT_EQ(bench.frames(), expected_frames(bench.original, "Display", c.attribute));
    // A row is 80 cells of two bytes, a character and its attribute, hence 160 bytes from the
    // start of the displayed page.
    const std::uint32_t row_first = bench.pc.video().displayed_page_linear();
    for (std::uint32_t linear : bench.text_stores())
        ASSERT_TRUE(linear >= row_first && linear < row_first + 160)
            << std::hex << "store at " << linear;
    // The range check above would pass with banner text left in the row; equal memory shows that
    // the covered cells were put back.
    EXPECT_EQ(text_memory(bench.machine), memory_before);
}

INSTANTIATE_TEST_SUITE_P(
    AdaptersAndPages, BannerDisplay,
    ::testing::Values(DisplayCase{Adapter::mda, 7, 0, 0x78}, DisplayCase{Adapter::cga, 3, 0, 0x30},
                      DisplayCase{Adapter::cga, 2, 0, 0x30}, DisplayCase{Adapter::cga, 3, 1, 0x30},
                      DisplayCase{Adapter::cga, 3, 3, 0x30}, DisplayCase{Adapter::ega, 3, 1, 0x30},
                      DisplayCase{Adapter::vga, 2, 7, 0x30}),
    [](const auto& c) {
        // The page belongs in the name because GoogleTest needs unique names and cga mode 3 occurs
        // with pages 0, 1 and 3.
        return std::string(machine::adapter_name(c.param.adapter)) + "Mode" +
               std::to_string(c.param.mode) + "Page" + std::to_string(c.param.page);
    });

struct ModeCase {
    Adapter adapter;
    std::uint8_t mode;
};

class BannerWithoutTextMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BannerWithoutTextMode, GivesTheTonesAndLeavesTheScreenAlone) {
    const ModeCase c = GetParam();
    BannerBench bench(machine::PcConfig{c.adapter, c.mode, 0, {8, 0, 0}});

    // With nothing drawn, only the 6 ticks that banner_ticks() adds for the tones remain.
    EXPECT_EQ(bench.program.show("No room", KIND_MAIL, 1), 6u);
    // banner_busy was given back: the next notice is handled again.
    EXPECT_EQ(bench.program.show("No room", KIND_MAIL, 2), 6u);

    // Three tones for each of the two calls.
    EXPECT_EQ(bench.tone_count(), 6u);
    EXPECT_TRUE(bench.text_stores().empty());
}

INSTANTIATE_TEST_SUITE_P(FortyColumnsAndGraphics, BannerWithoutTextMode,
                         ::testing::Values(ModeCase{Adapter::cga, 0}, ModeCase{Adapter::cga, 1},
                                           ModeCase{Adapter::cga, 4}, ModeCase{Adapter::cga, 6},
                                           ModeCase{Adapter::ega, 1}, ModeCase{Adapter::vga, 0x13}),
                         [](const auto& c) {
                             return std::string(machine::adapter_name(c.param.adapter)) + "Mode" +
                                    std::to_string(c.param.mode);
                         });

TEST(BannerSnow, OnTheCgaEveryStoreFallsInARetrace) {
    BannerBench bench(machine::PcConfig{Adapter::cga, 3, 0, {8, 0, 0}});
    bench.program.show(text_of_length(120), KIND_MAIL, 1);

    // The 120 characters and one position more, each counted for 80 columns, give 9680; the last
    // 80 bring the total to 9760. The exact count also keeps the snow check below from passing
    // because nothing was stored.
    EXPECT_EQ(bench.text_stores().size(), 80u * 121u + 80u); // the text of every step, the cells
    EXPECT_EQ(bench.pc.video().snow_writes(), 0u);
}

// A call that comes from an interrupt while a banner runs: from the timer's user hook, or from
// a device interrupt whose handler acknowledges it and enables interrupts, as a driver's
// call-back runs.
enum class NestedFrom { timer_hook, device_interrupt };

struct NestedCase {
    const char* name;
    NestedFrom from;
    bool other_program;
};

class BannerNested : public ::testing::TestWithParam<NestedCase> {};

constexpr std::uint8_t DEVICE_IRQ = 3;
constexpr pc::FarAddress NESTING_HANDLER{0x7E00, 0x0010};
// "Running" takes 80 + 7 + 13 + 6 = 106 ticks, so a call 20 ticks after the start finds that
// banner still under way.
constexpr std::uint64_t NESTED_AFTER_TICKS = 20;

// The handler enters the banner of either the running program or a second one. The outcome is read
// from the ticks each call took, the tones, the frames and the state left behind in both programs.
TEST_P(BannerNested, OwnBannerRunningDropsTheCallAnotherProgramsDoesNot) {
    const NestedCase c = GetParam();
    BannerBench bench;
    machine::Machine& m = bench.machine;
    TestProgram other(m, SECOND_PROGRAM);
    TestProgram& target = c.other_program ? other : bench.program;
    // Prepared before the outer banner starts, because the handler does nothing but enter the
    // banner at the target's place.
    target.prepare("Nested", KIND_MAIL, 99);
    const std::uint64_t nested_at = m.ticks_since_boot() + NESTED_AFTER_TICKS;

    int nested_calls = 0;
    std::uint64_t nested_ticks = 0;
    m.bind_host(
        NESTING_HANDLER,
        [&] {
            if (c.from == NestedFrom::timer_hook) {
                // The hook runs on each tick, so it returns early until the chosen tick and again
                // once the nested call has been made.
                if (nested_calls > 0 || m.ticks_since_boot() < nested_at)
                    return pc::Return::normal;
            } else {
                // 0x20 is the end-of-interrupt command, which takes the IRQ out of service.
                // Entering a handler clears the interrupt flag, so interrupts must be enabled
                // again for timer ticks to arrive during the nested call.
                m.out8(machine::Pic::COMMAND_PORT, 0x20);
                m.enable_interrupts();
            }
            // Counted before the banner is entered, so that a tick arriving during the nested call
            // finds the count above zero and does not nest again.
            ++nested_calls;
            const std::uint64_t before = m.ticks_since_boot();
            enter_banner(m, target.place());
            nested_ticks = m.ticks_since_boot() - before;
            return pc::Return::normal;
        },
        "nesting test");
    if (c.from == NestedFrom::timer_hook) {
        m.set_vector(0x1C, NESTING_HANDLER);
    } else {
        // The interrupt controller delivers IRQ n at its vector base plus n.
        m.set_vector(static_cast<std::uint8_t>(m.pic().vector_base() + DEVICE_IRQ),
                     NESTING_HANDLER);
        // Raised just once, which is why the handler needs no guard against repeats in this case.
        m.schedule(m.now() + NESTED_AFTER_TICKS * machine::Machine::TICK_CYCLES,
                   [&] { m.pic().raise(DEVICE_IRQ); });
    }

    const std::uint64_t ticks = bench.program.show("Running", KIND_MAIL, 1);

    ASSERT_EQ(nested_calls, 1);
    const auto frames = bench.frames();
    if (c.other_program) {
        // 80 + 6 + 13 + 6 = 105 ticks for "Nested", so the outer call below is expected to take
        // 106 + 105 - 1 = 210.
        EXPECT_EQ(nested_ticks, banner_ticks(6, true));
        // The nested banner also covers what was left of the step it came into.
        EXPECT_EQ(ticks, banner_ticks(7, true) + banner_ticks(6, true) - 1);
        EXPECT_EQ(bench.tone_count(), 6u);
        bool nested_text_shown = false;
        for (const RowFrame& frame : frames)
            nested_text_shown |= frame.text.find("Nested") != std::string::npos;
        EXPECT_TRUE(nested_text_shown);
    } else {
        // A dropped call returns within the tick it came in, and the outer banner keeps its 106
        // ticks, three tones and exact frames, as if nothing had interrupted it.
        EXPECT_EQ(nested_ticks, 0u);
        EXPECT_EQ(ticks, banner_ticks(7, true));
        EXPECT_EQ(bench.tone_count(), 3u);
        EXPECT_EQ(frames, expected_frames(bench.original, "Running", 0x30));
    }
    // Holds in each case, even where a second banner was drawn over the first.
    EXPECT_EQ(bench.pc.video().row_cells(0), bench.original);
    EXPECT_EQ(bench.program.state().banner_busy, 0);
    EXPECT_EQ(other.state().banner_busy, 0);

    // Nothing of the dropped call lingers: the next notice is shown.
    m.set_vector(0x1C, machine::bios::DUMMY_IRET);
    // Empties the trace of the earlier banners before the last call, which should take the full 80
    // + 5 + 13 + 6 = 104 ticks.
    bench.machine.trace().clear();
    EXPECT_EQ(bench.program.show("Again", KIND_MAIL, 2), banner_ticks(5, true));
}

INSTANTIATE_TEST_SUITE_P(WhileABannerRuns, BannerNested,
                         ::testing::Values(NestedCase{"SameProgramFromTimerHook",
                                                      NestedFrom::timer_hook, false},
                                           NestedCase{"SameProgramFromDeviceInterrupt",
                                                      NestedFrom::device_interrupt, false},
                                           NestedCase{"OtherProgramFromDeviceInterrupt",
                                                      NestedFrom::device_interrupt, true}),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace common_test
