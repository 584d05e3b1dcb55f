// Finding the text memory and writing cells into it, on each adapter personality.
#include "machine/bios_data_area.h"
#include "machine/virtual_pc.h"
#include "resident/common_state.h"
#include "resident/screen.h"
#include "tests/support/fault_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using machine::Adapter;
using machine::Machine;

struct OffsetCase {
    std::uint8_t row, column;
    std::uint16_t offset;
};

class CellOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(CellOffset, CountsTwoBytesPerCellAndEightyCellsPerRow) {
    EXPECT_EQ(resident::cell_offset(GetParam().row, GetParam().column), GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(Cells, CellOffset,
                         ::testing::Values(OffsetCase{0, 0, 0}, OffsetCase{0, 79, 158},
                                           OffsetCase{1, 0, 160}, OffsetCase{24, 79, 3998},
                                           OffsetCase{255, 255, 41310}));

struct ProbeCase {
    const char* name;
    Adapter adapter;
    std::uint16_t crtc_port;    // as the BIOS data area then says
    std::uint8_t ega_info_bit3; // the EGA/VGA is not the active display
    std::uint16_t segment;
    bool snow_avoidance;
};

class ProbeAdapter : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeAdapter, FindsTheSegmentAndWhetherSnowMatters) {
    const ProbeCase c = GetParam();
    test_support::Checked<machine::VirtualPc> pc(
        machine::PcConfig{c.adapter, machine::TextAdapter::DEFAULT_MODE, 0, {}});
    Machine& m = pc.machine();
    m.memory().write16(machine::bda::at(machine::bda::CRTC_PORT), c.crtc_port);
    const std::uint8_t info = m.memory().read8(machine::bda::at(machine::bda::EGA_INFO));
    m.memory().write8(machine::bda::at(machine::bda::EGA_INFO),
                      static_cast<std::uint8_t>(c.ega_info_bit3 ? info | 0x08 : info & ~0x08));
    resident::CommonState state{};
    pc::Registers& r = m.registers();
    r.ax = 0x1111;
    r.bx = 0x2222;
    r.cx = 0x3333;
    r.dx = 0x4444;

    resident::probe_adapter(m, state);

    EXPECT_EQ(state.screen_segment, c.segment);
    EXPECT_EQ(state.snow_avoidance != 0, c.snow_avoidance);
    // The video BIOS's answer does not reach the caller's registers.
    EXPECT_EQ(r.ax, 0x1111);
    EXPECT_EQ(r.bx, 0x2222);
    EXPECT_EQ(r.cx, 0x3333);
    EXPECT_EQ(r.dx, 0x4444);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, ProbeAdapter,
    ::testing::Values(ProbeCase{"Mda", Adapter::mda, 0x3B4, 0, 0xB000, false},
                      ProbeCase{"Cga", Adapter::cga, 0x3D4, 0, 0xB800, true},
                      ProbeCase{"EgaColour", Adapter::ega, 0x3D4, 0, 0xB800, false},
                      ProbeCase{"EgaBesideColourDisplay", Adapter::ega, 0x3D4, 1, 0xB800, true},
                      ProbeCase{"VgaColour", Adapter::vga, 0x3D4, 0, 0xB800, false},
                      ProbeCase{"VgaBesideColourDisplay", Adapter::vga, 0x3D4, 1, 0xB800, true},
                      ProbeCase{"EgaOnMonoDisplay", Adapter::ega, 0x3B4, 1, 0xB000, false},
                      ProbeCase{"UnknownPortIsMono", Adapter::cga, 0x0000, 0, 0xB000, false}),
    [](const auto& c) { return std::string(c.param.name); });

// A cell writer run with interrupts masked: a device interrupt is requested at every store
// into text memory, and it must be taken before the next one.
struct WriterCase {
    Adapter adapter;
    bool snow_avoidance;
};

class CellWriter : public ::testing::TestWithParam<WriterCase> {};

constexpr std::uint8_t PROBE_IRQ = 5;
constexpr pc::FarAddress PROBE_HANDLER{0x7E00, 0x0020};

TEST_P(CellWriter, EnablesInterruptsAfterEveryCell) {
    const WriterCase c = GetParam();
    test_support::Checked<machine::VirtualPc> pc(
        machine::PcConfig{c.adapter, machine::TextAdapter::DEFAULT_MODE, 0, {}});
    Machine& m = pc.machine();
    resident::CommonState state{};
    resident::probe_adapter(m, state);
    ASSERT_EQ(state.snow_avoidance != 0, c.snow_avoidance);

    std::uint32_t stores = 0;
    std::vector<std::uint32_t> stores_at_interrupt;
    m.add_write_watch(0xB0000, 0xBFFFF, [&](std::uint32_t) {
        ++stores;
        m.pic().raise(PROBE_IRQ);
    });
    m.bind_host(
        PROBE_HANDLER,
        [&] {
            stores_at_interrupt.push_back(stores);
            m.out8(machine::Pic::COMMAND_PORT, 0x20);
            return pc::Return::normal;
        },
        "probe interrupt");
    m.set_vector(static_cast<std::uint8_t>(m.pic().vector_base() + PROBE_IRQ), PROBE_HANDLER);

    m.disable_interrupts();
    resident::write_text(m, state, 3, 10, "Cells", 0x1E);
    resident::write_cell(m, state, 3, 15, '!', 0x4F);

    EXPECT_EQ(stores_at_interrupt, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(m.interrupts_enabled());
    std::string row;
    for (const machine::Cell& cell : pc.video().row_cells(3))
        row += static_cast<char>(cell.character);
    EXPECT_EQ(row.substr(10, 6), "Cells!");
    EXPECT_EQ(pc.video().row_cells(3)[12].attribute, 0x1E);
    EXPECT_EQ(pc.video().row_cells(3)[15].attribute, 0x4F);
    EXPECT_EQ(pc.video().snow_writes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Adapters, CellWriter,
                         ::testing::Values(WriterCase{Adapter::cga, true},
                                           WriterCase{Adapter::mda, false},
                                           WriterCase{Adapter::vga, false}));

TEST(CellWriter, AnEmptyTextWritesNoCell) {
    test_support::Checked<machine::VirtualPc> pc;
    Machine& m = pc.machine();
    resident::CommonState state{};
    resident::probe_adapter(m, state);
    int stores = 0;
    m.add_write_watch(0xB0000, 0xBFFFF, [&](std::uint32_t) { ++stores; });

    resident::write_text(m, state, 0, 0, "", 0x30);

    EXPECT_EQ(stores, 0);
}

// Without snow avoidance the same writes on a CGA do show snow: the detector that the banner
// tests rely on sees these stores.
TEST(CellWriter, CgaWritesWithoutSnowAvoidanceShowSnow) {
    test_support::Checked<machine::VirtualPc> pc(machine::PcConfig{Adapter::cga, 3, 0, {}});
    Machine& m = pc.machine();
    resident::CommonState state{};
    resident::probe_adapter(m, state);
    state.snow_avoidance = 0;

    resident::write_text(
        m, state, 0, 0, "a whole row of text written straight into memory while it is drawn", 0x07);

    pc.expect_faults();
    EXPECT_GT(pc.video().snow_writes(), 0u);
}

} // namespace
