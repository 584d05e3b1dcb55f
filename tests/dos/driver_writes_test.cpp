// A driver program that DOS has been told of (the PC's AppleTalk driver) stores into its
// callers' parameter blocks and buffers: into another program's block without a report (only
// where its callers named, when DOS is given their table), but still never into memory DOS has
// taken back, nor into DOS's own data.
#include "dos/layout.h"
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

namespace {

using namespace dos_test;

bool reported(machine::Machine& m, const std::string& what) {
    for (const std::string& report : m.faults().reports())
        if (report.find(what) != std::string::npos)
            return true;
    return false;
}

enum class Target : std::uint8_t { other_programs_block, taken_back, dos_data };
// What the callers' table names: nothing asked (any place in their blocks), the place written,
// or only a stretch 48 KB away from it.
enum class Naming : std::uint8_t { any, the_place, elsewhere };

struct DriverWrite {
    const char* label;
    Target target;
    bool declared;
    bool fault;
    Naming naming = Naming::any;
};

class DriverWrites : public ::testing::TestWithParam<DriverWrite> {};

TEST_P(DriverWrites, AreReportedOnlyWhereNoCallersMemoryLies) {
    const DriverWrite& c = GetParam();
    DosPc pc;
    const dos::ExecResult other =
        pc.run([](Program& program) { program.call(0x3100, 0, 0, IMAGE_PARAGRAPHS); }, "OTHER");
    ASSERT_TRUE(other.resident);
    std::uint32_t named_first = 0;
    pc.run([&](Program& program) {
        if (c.declared && c.naming == Naming::any)
            pc.dos().declare_driver(program.psp);
        if (c.declared && c.naming != Naming::any)
            pc.dos().declare_driver(program.psp, [&](std::uint32_t first, std::uint32_t end) {
                return first >= named_first && end <= named_first + 4;
            });
        pc::FarAddress at;
        switch (c.target) {
        case Target::other_programs_block:
            at = pc::FarAddress{
                static_cast<std::uint16_t>(other.psp_segment + 0x10 + CODE_BYTES / 16), 0x0200};
            break;
        case Target::taken_back: {
            program.resize_own_block(IMAGE_PARAGRAPHS);
            const std::uint16_t block = program.call(0x4800, 0x10).ax;
            pc.dos().free_block(block);
            at = pc::FarAddress{block, 0x0000};
            break;
        }
        case Target::dos_data:
            at = dos::layout::INDOS_BYTE;
            break;
        }
        named_first = at.linear() + (c.naming == Naming::elsewhere ? 0xC000u : 0u);
        program.p.poke8(at, program.p.peek8(at));
    });
    if (c.fault)
        pc.expect_faults();
    EXPECT_EQ(reported(pc.machine(), "wrote outside its memory"), c.fault)
        << pc.machine().faults().summary();
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DriverWrites,
    ::testing::Values(DriverWrite{"AnotherProgramsBlock", Target::other_programs_block, true,
                                  false},
                      DriverWrite{"NotDeclared", Target::other_programs_block, false, true},
                      DriverWrite{"NamedByItsCallers", Target::other_programs_block, true, false,
                                  Naming::the_place},
                      DriverWrite{"NamedOnly48KbAway", Target::other_programs_block, true, true,
                                  Naming::elsewhere},
                      DriverWrite{"MemoryTakenBack", Target::taken_back, true, true},
                      DriverWrite{"DosData", Target::dos_data, true, true}),
    [](const auto& instance) { return std::string(instance.param.label); });

} // namespace
