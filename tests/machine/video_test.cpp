// The text adapters as programs and users meet them: what each BIOS leaves in the data area
// and answers on INT 10h, the retrace timing on the status port, CGA snow from stores made
// while the display draws, the displayed page, and the top row sampled into the trace.
#include "machine/bios_data_area.h"
#include "machine/virtual_pc.h"
#include "tests/support/fault_check.h"
#include "tests/support/program_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using machine::Adapter;
using machine::Machine;
using machine::TextAdapter;
using machine::VirtualPc;
using test_support::call_routine;
using test_support::data_of;
namespace bda = machine::bda;

constexpr std::uint8_t VIDEO_VECTOR = 0x10;
constexpr std::uint8_t RETRACE_BIT = 0x01;

struct ScreenData {
    std::uint16_t segment;
    std::uint16_t status_port;
    std::uint16_t cells;
    std::uint16_t cycles;
    std::uint16_t bit0_count;
    std::uint16_t bit3_count;
};

// Stores each cell right after a retrace has ended, while the beam draws.
pc::Return careless_stores(pc::Platform& p) {
    const auto& data = data_of<ScreenData>(p);
    for (std::uint16_t cell = 0; cell < data.cells; ++cell) {
        p.disable_interrupts();
        while ((p.in8(data.status_port) & RETRACE_BIT) == 0) {
        }
        while ((p.in8(data.status_port) & RETRACE_BIT) != 0) {
        }
        p.poke16(pc::FarAddress{data.segment, static_cast<std::uint16_t>(cell * 2)}, 0x1F41);
        p.enable_interrupts();
    }
    return pc::Return::far_return;
}

// The cell-store protocol: wait for drawing, mask interrupts, wait for the retrace to begin,
// store the cell as one word, enable interrupts.
pc::Return protocol_stores(pc::Platform& p) {
    const auto& data = data_of<ScreenData>(p);
    for (std::uint16_t cell = 0; cell < data.cells; ++cell) {
        while ((p.in8(data.status_port) & RETRACE_BIT) != 0) {
        }
        p.disable_interrupts();
        while ((p.in8(data.status_port) & RETRACE_BIT) == 0) {
        }
        p.poke16(pc::FarAddress{data.segment, static_cast<std::uint16_t>(cell * 2)}, 0x1F41);
        p.enable_interrupts();
    }
    return pc::Return::far_return;
}

// Reads the status port over `cycles` cycles of virtual time, interrupts masked, and counts
// the cycles in which each bit was set. A loop that re-reads the port is skipped ahead to
// where its answer can change, so each answer is weighed by how long it held.
pc::Return sample_status(pc::Platform& p) {
    auto& data = data_of<ScreenData>(p);
    auto& machine = static_cast<Machine&>(p);
    p.disable_interrupts();
    std::uint8_t status = p.in8(data.status_port);
    std::uint64_t at = machine.now();
    const std::uint64_t end = at + data.cycles;
    while (at < end) {
        const std::uint8_t next = p.in8(data.status_port);
        const std::uint64_t now = machine.now();
        const auto held = static_cast<std::uint16_t>((now < end ? now : end) - at);
        data.bit0_count = static_cast<std::uint16_t>(data.bit0_count + held * (status & 0x01));
        data.bit3_count =
            static_cast<std::uint16_t>(data.bit3_count + held * ((status >> 3) & 0x01));
        status = next;
        at = now;
    }
    p.enable_interrupts();
    return pc::Return::far_return;
}

void video_call(Machine& pc, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0) {
    pc.registers().ax = ax;
    pc.registers().bx = bx;
    pc.registers().cx = cx;
    pc.interrupt(VIDEO_VECTOR);
}

// --- each adapter's personality --------------------------------------------------------

struct AdapterCase {
    Adapter adapter;
    std::uint16_t segment;
    std::uint16_t crtc_port;
    std::uint16_t status_port;
    std::uint8_t mode;
    bool answers_ega_configuration;
    bool snows;
    // One frame in PIT cycles, and its cycles with status port bit 0 and bit 3 set: on a
    // colour adapter retrace (each line's horizontal retrace and all of vertical blanking) and
    // vertical retrace, on the MDA horizontal drive and video.
    std::uint16_t frame_cycles;
    std::uint16_t frame_bit0_cycles;
    std::uint16_t frame_bit3_cycles;
};

// The CGA: 262 lines of 76 cycles (15.7 kHz, 60 Hz), 200 shown, 16 cycles of retrace a line.
constexpr std::uint16_t FRAME_CYCLES = machine::LINE_CYCLES * machine::LINES_PER_FRAME;
constexpr std::uint16_t BLANK_CYCLES =
    machine::LINE_CYCLES * (machine::LINES_PER_FRAME - machine::FIRST_BLANK_LINE);
constexpr std::uint16_t COLOUR_RETRACE_CYCLES =
    machine::FIRST_BLANK_LINE * machine::HORIZONTAL_RETRACE_CYCLES + BLANK_CYCLES;

const AdapterCase ADAPTERS[] = {
    {Adapter::cga, 0xB800, 0x3D4, 0x3DA, 3, false, true, FRAME_CYCLES, COLOUR_RETRACE_CYCLES,
     BLANK_CYCLES},
    // 364 lines of 55 cycles (21.8 kHz, 60 Hz), 350 shown, 8 cycles of retrace a line.
    {Adapter::ega, 0xB800, 0x3D4, 0x3DA, 3, true, false, 364 * 55, 350 * 8 + 14 * 55, 14 * 55},
    // 449 lines of 38 cycles (31.5 kHz, 70 Hz), 400 shown, 8 cycles of retrace a line.
    {Adapter::vga, 0xB800, 0x3D4, 0x3DA, 3, true, false, 449 * 38, 400 * 8 + 49 * 38, 49 * 38},
    // 370 lines of 65 cycles (18.4 kHz, 50 Hz), 350 shown, 12 cycles of horizontal drive.
    {Adapter::mda, 0xB000, 0x3B4, 0x3BA, 7, false, false, 370 * 65, 370 * 12, 350 * (65 - 12)},
};

class AdapterTest : public ::testing::TestWithParam<AdapterCase> {
protected:
    test_support::Checked<VirtualPc> vpc{{.adapter = GetParam().adapter}};
    Machine& pc = vpc.machine();
    ScreenData& data = data_of<ScreenData>(pc);

    void SetUp() override {
        data = ScreenData{};
        data.segment = GetParam().segment;
        data.status_port = GetParam().status_port;
    }
};

TEST_P(AdapterTest, BiosDataAreaIsAsTheAdaptersBiosLeavesIt) {
    const machine::Memory& memory = pc.memory();
    EXPECT_EQ(memory.read16(bda::at(bda::CRTC_PORT)), GetParam().crtc_port);
    EXPECT_EQ(memory.read8(bda::at(bda::VIDEO_MODE)), GetParam().mode);
    EXPECT_EQ(memory.read16(bda::at(bda::COLUMNS)), 80);
    EXPECT_EQ(memory.read16(bda::at(bda::PAGE_LENGTH)), 4096);
    EXPECT_EQ(memory.read8(bda::at(bda::ACTIVE_PAGE)), 0);
    EXPECT_EQ(memory.read8(bda::at(bda::EGA_INFO)) & 0x08, 0);
    EXPECT_EQ(memory.read16(pc::FarAddress{GetParam().segment, 0}), 0x0720);
    EXPECT_EQ(vpc.video().text_segment(), GetParam().segment);
}

TEST_P(AdapterTest, EgaConfigurationIsAnsweredOnlyByAnEgaOrVgaBios) {
    video_call(pc, 0x1200, 0xFF10, 0x1234);
    const pc::Registers& r = pc.registers();
    if (GetParam().answers_ega_configuration) {
        EXPECT_EQ(r.bh(), 0); // colour
        EXPECT_EQ(r.bl(), 3); // 256 KiB
    } else {
        EXPECT_EQ(r.bx, 0xFF10);
        EXPECT_EQ(r.cx, 0x1234);
    }
}

TEST_P(AdapterTest, StatusPortFollowsTheBeamThroughAFrame) {
    data.cycles = GetParam().frame_cycles;
    call_routine(pc, 0x0100, sample_status);
    EXPECT_EQ(data.bit0_count, GetParam().frame_bit0_cycles);
    EXPECT_EQ(data.bit3_count, GetParam().frame_bit3_cycles);
}

TEST_P(AdapterTest, StoresWhileDrawingSnowOnlyOnTheCga) {
    data.cells = 80;
    call_routine(pc, 0x0100, careless_stores);

    const auto& video = vpc.video();
    if (GetParam().snows) {
        EXPECT_EQ(video.snow_writes(), 80u);
        // One burst, one report.
        vpc.expect_faults();
        ASSERT_EQ(pc.faults().reports().size(), 1u);
        EXPECT_EQ(pc.faults().reports()[0],
                  "CGA snow: write at B800:0000 while the display was drawing");
    } else {
        EXPECT_EQ(video.snow_writes(), 0u);
    }
    EXPECT_EQ(video.row_cells(0)[79], (machine::Cell{0x41, 0x1F}));
}

// The CGA snows only in its 80-column text modes.
class CgaSnowByMode : public ::testing::TestWithParam<std::pair<std::uint8_t, bool>> {};

TEST_P(CgaSnowByMode, OnlyInEightyColumnText) {
    test_support::Checked<VirtualPc> vpc({.adapter = Adapter::cga, .video_mode = GetParam().first});
    Machine& pc = vpc.machine();
    ScreenData& data = data_of<ScreenData>(pc);
    data = ScreenData{};
    data.segment = 0xB800;
    data.status_port = 0x3DA;
    data.cells = 40;
    call_routine(pc, 0x0100, careless_stores);
    EXPECT_EQ(vpc.video().snow_writes() != 0, GetParam().second);
    if (GetParam().second)
        vpc.expect_faults();
    EXPECT_EQ(pc.faults().any(), GetParam().second) << pc.faults().summary();
}

INSTANTIATE_TEST_SUITE_P(Modes, CgaSnowByMode,
                         ::testing::Values(std::pair<std::uint8_t, bool>{0, false},
                                           std::pair<std::uint8_t, bool>{1, false},
                                           std::pair<std::uint8_t, bool>{2, true},
                                           std::pair<std::uint8_t, bool>{3, true},
                                           std::pair<std::uint8_t, bool>{4, false},
                                           std::pair<std::uint8_t, bool>{6, false}));

TEST_P(AdapterTest, ShowsTellsWhetherTheDisplayedPageHoldsACopy) {
    auto& video = vpc.video();
    const auto before = video.screen_cells();
    EXPECT_TRUE(video.shows(before));
    video.put_text(24, 79, "x", 0x07);
    EXPECT_FALSE(video.shows(before)) << "the last cell of the page counts";
    EXPECT_TRUE(video.shows(video.screen_cells()));
}

TEST_P(AdapterTest, StoresMadeByTheCellStoreProtocolNeverSnow) {
    data.cells = TextAdapter::ROWS * TextAdapter::COLUMNS;
    call_routine(pc, 0x0100, protocol_stores);

    EXPECT_EQ(vpc.video().snow_writes(), 0u);
    EXPECT_EQ(vpc.video().row_cells(24)[79], (machine::Cell{0x41, 0x1F}));
}

// The machine answers the status port from the adapter's pattern of a frame instead of asking
// the port: at every cycle the pattern must give what the port itself answers, and change where
// next_change says the port's answer can change.
TEST_P(AdapterTest, StatusPatternGivesThePortsOwnAnswerAtEveryCycle) {
    TextAdapter& video = vpc.video();
    const std::uint16_t port = GetParam().status_port;
    const machine::PortDevice::ClockedAnswers* answers = video.clocked_answers(port);
    ASSERT_NE(answers, nullptr);
    EXPECT_EQ(video.clocked_answers(static_cast<std::uint16_t>(GetParam().crtc_port + 1)), nullptr);
    const std::uint64_t frame = GetParam().frame_cycles;
    ASSERT_EQ(answers->period, frame);
    ASSERT_EQ(answers->ends[answers->count - 1], frame);
    std::uint64_t mismatches = 0;
    std::string first_mismatch;
    for (std::uint64_t t = 0; t < 2 * frame + 300; ++t) {
        pc.run_until(t);
        const std::uint64_t offset = t % frame;
        std::uint32_t part = 0;
        while (answers->ends[part] <= offset)
            ++part;
        const std::uint8_t answer = video.read_port(port);
        const std::uint64_t change = video.next_change(port, t);
        if (answer != answers->values[part] || change != t - offset + answers->ends[part]) {
            if (mismatches++ == 0)
                first_mismatch = "at cycle " + std::to_string(t) + ": the port answers " +
                                 std::to_string(answer) + " until " + std::to_string(change) +
                                 ", the pattern " + std::to_string(answers->values[part]) +
                                 " until " + std::to_string(t - offset + answers->ends[part]);
        }
    }
    EXPECT_EQ(mismatches, 0u) << first_mismatch;
}

std::string adapter_case_name(const ::testing::TestParamInfo<AdapterCase>& param) {
    return machine::adapter_name(param.param.adapter);
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterTest, ::testing::ValuesIn(ADAPTERS), adapter_case_name);

// --- retrace timing of the cell-store protocol -----------------------------------------------

// The n-th line from `first` (0: `first` itself) that the beam draws: lines 200 to 261 of each
// frame are vertical blanking.
std::uint64_t drawn_line(std::uint64_t first, int n) {
    std::uint64_t line = first;
    for (;;) {
        if (line % machine::LINES_PER_FRAME < machine::FIRST_BLANK_LINE && n-- == 0)
            return line;
        ++line;
    }
}

// On the CGA the protocol stores each cell one cycle after a line's retrace begins (the read
// that sees it begin, then the store's own cycle), one drawn line after the other. An event
// that falls exactly where the retrace begins is waited for by the skip instead, and the read
// after it comes one cycle later; one a cycle before or after changes nothing.
TEST(VideoTiming, TheCellStoreProtocolStoresOneCycleIntoEachLinesRetrace) {
    test_support::Checked<VirtualPc> vpc{{.adapter = Adapter::cga}};
    Machine& pc = vpc.machine();
    std::vector<std::uint64_t> stores;
    pc.add_write_watch(0xB8000, 0xBFFFF, [&](std::uint32_t) { stores.push_back(pc.now()); });
    ScreenData& data = data_of<ScreenData>(pc);
    data = ScreenData{};
    data.segment = 0xB800;
    data.status_port = 0x3DA;
    data.cells = 600;
    // Right after the first tick, so that the next one comes after the last store.
    pc.run_until(Machine::TICK_CYCLES + 200);
    // Cycle 72 of line 864: in the line's retrace, so the first store goes in line 865.
    const std::uint64_t first_line = 865;
    const auto retrace_of = [&](int cell) {
        return drawn_line(first_line, cell) * machine::LINE_CYCLES + machine::LINE_CYCLES -
               machine::HORIZONTAL_RETRACE_CYCLES;
    };
    pc.schedule(retrace_of(300), [] {});
    pc.schedule(retrace_of(400) - 1, [] {});
    pc.schedule(retrace_of(450) + 1, [] {});
    call_routine(pc, 0x0100, protocol_stores);

    ASSERT_EQ(stores.size(), 600u);
    EXPECT_LT(stores.back(), 2 * Machine::TICK_CYCLES) << "no tick among the stores";
    for (int cell = 0; cell < 600; ++cell)
        ASSERT_EQ(stores[static_cast<std::size_t>(cell)], retrace_of(cell) + (cell == 300 ? 2 : 1))
            << "cell " << cell;
    EXPECT_EQ(vpc.video().snow_writes(), 0u);
}

// Waits for the vertical retrace, then stores a cell: no snow, the beam is not drawing.
pc::Return store_in_vertical_retrace(pc::Platform& p) {
    const auto& data = data_of<ScreenData>(p);
    for (std::uint16_t cell = 0; cell < data.cells; ++cell) {
        while ((p.in8(data.status_port) & 0x08) != 0) {
        }
        while ((p.in8(data.status_port) & 0x08) == 0) {
        }
        p.poke16(pc::FarAddress{data.segment, static_cast<std::uint16_t>(cell * 2)}, 0x1F41);
    }
    return pc::Return::far_return;
}

TEST(VideoTiming, StoresInTheVerticalRetraceDoNotSnow) {
    test_support::Checked<VirtualPc> vpc{{.adapter = Adapter::cga}};
    Machine& pc = vpc.machine();
    ScreenData& data = data_of<ScreenData>(pc);
    data = ScreenData{};
    data.segment = 0xB800;
    data.status_port = 0x3DA;
    data.cells = 20;
    call_routine(pc, 0x0100, store_in_vertical_retrace);
    EXPECT_EQ(vpc.video().snow_writes(), 0u);
    EXPECT_EQ(vpc.video().row_cells(0)[19], (machine::Cell{0x41, 0x1F}));
}

// --- modes and pages ---------------------------------------------------------------------

TEST(VideoModes, SetModeAndSelectPageKeepTheDataAreaAsTheBiosDoes) {
    test_support::Checked<VirtualPc> vpc;
    Machine& pc = vpc.machine();
    const machine::Memory& memory = pc.memory();
    vpc.video().put_text(0, 0, "X", 0x1F);

    video_call(pc, 0x0001); // 40-column colour text
    EXPECT_EQ(memory.read8(bda::at(bda::VIDEO_MODE)), 1);
    EXPECT_EQ(memory.read16(bda::at(bda::COLUMNS)), 40);
    EXPECT_EQ(memory.read16(bda::at(bda::PAGE_LENGTH)), 2048);
    EXPECT_EQ(memory.read16(pc::FarAddress{0xB800, 0}), 0x0720); // cleared

    video_call(pc, 0x0505);
    EXPECT_EQ(memory.read8(bda::at(bda::ACTIVE_PAGE)), 5);
    EXPECT_EQ(memory.read16(bda::at(bda::PAGE_START)), 5 * 2048);
    video_call(pc, 0x0F00);
    EXPECT_EQ(pc.registers().ax, 0x2801);
    EXPECT_EQ(pc.registers().bh(), 5);

    video_call(pc, 0x0003);
    EXPECT_EQ(memory.read8(bda::at(bda::ACTIVE_PAGE)), 0);
    video_call(pc, 0x0504); // a CGA has four pages of 80-column text
    EXPECT_EQ(memory.read8(bda::at(bda::ACTIVE_PAGE)), 0);

    vpc.video().put_text(0, 0, "X", 0x1F);
    video_call(pc, 0x0004); // graphics: a number in the data area, memory left alone
    EXPECT_EQ(memory.read8(bda::at(bda::VIDEO_MODE)), 4);
    EXPECT_EQ(memory.read16(pc::FarAddress{0xB800, 0}), 0x1F58);
    video_call(pc, 0x0007); // not a CGA mode
    EXPECT_EQ(memory.read8(bda::at(bda::VIDEO_MODE)), 4);
}

TEST(VideoModes, ConfigurationTheAdapterCannotShowIsRefused) {
    EXPECT_THROW(VirtualPc({.adapter = Adapter::cga, .video_mode = 7}), std::invalid_argument);
    EXPECT_THROW(VirtualPc({.adapter = Adapter::cga, .active_page = 4}), std::invalid_argument);
    EXPECT_NO_THROW(VirtualPc({.adapter = Adapter::vga, .video_mode = 0x13}));
}

TEST(VideoScreen, ScreenShowsTheDisplayedPage) {
    test_support::Checked<VirtualPc> vpc({.active_page = 1});
    TextAdapter& video = vpc.video();
    EXPECT_EQ(video.displayed_page_linear(), 0xB8000u + 4096);
    video.put_text(24, 76, "\xC9\xCD\xBBxyz", 0x1E); // runs off the row: the rest is dropped

    const auto lines = video.screen_lines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[24], std::string(76, ' ') + "\u2554\u2550\u2557x");
    EXPECT_EQ(video.screen_cells()[24 * 80 + 79], (machine::Cell{'x', 0x1E}));

    video_call(vpc.machine(), 0x0500);
    EXPECT_EQ(video.screen_lines()[24], std::string(80, ' '));
}

// --- the top row in the trace --------------------------------------------------------------

std::string repeated(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

TEST(VideoTrace, TopRowIsTracedWhenItChangesAndNotOtherwise) {
    test_support::Checked<VirtualPc> vpc;
    Machine& pc = vpc.machine();
    pc.run_for(3 * Machine::TICK_CYCLES);
    auto rows = pc.trace().events("row");
    ASSERT_EQ(rows.size(), 1u); // the row as the BIOS left it, once
    EXPECT_EQ(rows[0]["page"], 0);
    EXPECT_EQ(rows[0]["text"], std::string(80, ' '));
    EXPECT_EQ(rows[0]["attrs"], repeated("07", 80));

    vpc.video().put_text(0, 0, std::string("\x01Hi\x00\xB0", 5), 0x1E);
    pc.run_for(3 * Machine::TICK_CYCLES);
    vpc.video().put_text(10, 0, "not the top row", 0x07);
    pc.run_for(3 * Machine::TICK_CYCLES);

    rows = pc.trace().events("row");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["text"], "\u263AHi \u2591" + std::string(75, ' '));
    EXPECT_EQ(rows[1]["attrs"], repeated("1E", 5) + repeated("07", 75));
}

TEST(VideoTrace, TopRowIsAsWideAsTheMode) {
    test_support::Checked<VirtualPc> vpc({.video_mode = 1}); // 40-column colour text
    Machine& pc = vpc.machine();
    // The 41st cell of memory is the first of row 2 in this mode, not part of the top row.
    pc.memory().write16(0xB8000 + 40 * 2, 0x1E41);
    pc.run_for(3 * Machine::TICK_CYCLES);
    const auto rows = pc.trace().events("row");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["text"], std::string(40, ' '));
    EXPECT_EQ(rows[0]["attrs"], repeated("07", 40));
}

TEST(VideoTrace, TopRowFollowsTheActivePage) {
    test_support::Checked<VirtualPc> vpc({.adapter = Adapter::ega});
    Machine& pc = vpc.machine();
    pc.run_for(Machine::TICK_CYCLES);
    const std::string page_two_row("\x10page two", 9);
    for (std::size_t i = 0; i < page_two_row.size(); ++i)
        pc.memory().write16(0xB8000 + 2 * 4096 + 2 * static_cast<std::uint32_t>(i),
                            static_cast<std::uint16_t>(0x7000 | std::uint8_t(page_two_row[i])));
    pc.run_for(Machine::TICK_CYCLES);
    ASSERT_EQ(pc.trace().events("row").size(), 1u); // not displayed yet

    video_call(pc, 0x0502);
    pc.run_for(Machine::TICK_CYCLES);

    const auto rows = pc.trace().events("row");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["page"], 2);
    EXPECT_EQ(rows[1]["text"], "\u25BApage two" + std::string(71, ' '));
    EXPECT_EQ(rows[1]["attrs"], repeated("70", 9) + repeated("07", 71));
}

} // namespace
