// Memory that every program may store into besides its own: the vector table and BIOS data
// area with the print-screen status byte after it, text memory, and on an EGA or a VGA the
// graphics window at A000. A store anywhere else outside the program's memory is reported.
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

namespace {

using namespace dos_test;

struct OpenCase {
    const char* name;
    pc::FarAddress at;
    bool graphics_window; // the PC has an EGA or a VGA
    bool reported;
};

class StoreOutsideItsMemory : public ::testing::TestWithParam<OpenCase> {};

TEST_P(StoreOutsideItsMemory, IsReportedUnlessEveryProgramMayMakeIt) {
    const OpenCase& c = GetParam();
    DosPc pc;
    if (c.graphics_window)
        pc.dos().open_to_every_program(0xA0000, 0xB0000);
    pc.run([&](Program& program) { program.p.poke8(c.at, 1); });
    if (c.reported)
        pc.expect_faults();
    EXPECT_EQ(pc.machine().faults().any(), c.reported) << pc.machine().faults().summary();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreOutsideItsMemory,
    ::testing::Values(OpenCase{"PrintScreenByte", {0x0050, 0x0000}, false, false},
                      OpenCase{"AfterThePrintScreenByte", {0x0050, 0x0001}, false, true},
                      OpenCase{"BiosDataArea", {0x0040, 0x00FF}, false, false},
                      OpenCase{"GraphicsWindowOfAVga", {0xA000, 0x0000}, true, false},
                      OpenCase{"EndOfTheGraphicsWindow", {0xA000, 0xFFFF}, true, false},
                      OpenCase{"WhereACgaHasNoMemory", {0xA000, 0x0000}, false, true},
                      OpenCase{"TextMemory", {0xB800, 0x0000}, false, false}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
