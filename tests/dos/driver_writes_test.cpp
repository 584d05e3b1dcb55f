// A driver program that DOS has been told of (the PC's AppleTalk driver) stores into its
// callers' parameter blocks and buffers: into another program's block without a report, but
// still never into memory DOS has taken back, nor into DOS's own data.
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

struct DriverWrite {
    const char* label;
    Target target;
    bool declared;
    bool fault;
};

class DriverWrites : public ::testing::TestWithParam<DriverWrite> {};

TEST_P(DriverWrites, AreReportedOnlyWhereNoCallersMemoryLies) {
    const DriverWrite& c = GetParam();
    DosPc pc;
    const dos::ExecResult other =
        pc.run([](Program& program) { program.call(0x3100, 0, 0, IMAGE_PARAGRAPHS); }, "OTHER");
    ASSERT_TRUE(other.resident);
    pc.run([&](Program& program) {
        if (c.declared)
            pc.dos().declare_driver(program.psp);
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
                      DriverWrite{"MemoryTakenBack", Target::taken_back, true, true},
                      DriverWrite{"DosData", Target::dos_data, true, true}),
    [](const auto& instance) { return std::string(instance.param.label); });

} // namespace
