// Starting and ending programs: the PSP a program finds, keep-resident with the block cut to
// the size asked, a resident hook that goes on working, vectors 22h..24h put back at the end,
// and memory given back.
#include "dos/layout.h"
#include "dos/mcb.h"
#include "dos/psp.h"
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

namespace {

using namespace dos_test;

TEST(Programs, StartWithTheirPspTailAndRegisters) {
    DosPc pc;
    std::uint8_t tail[128] = {};
    for (int i = 0; i < 128; ++i)
        tail[i] = static_cast<std::uint8_t>(0x80 + i);
    struct Seen {
        std::uint16_t ds, es, ss, sp, cs, current_psp, dta_segment, dta_offset;
        bool interrupts;
    } seen{};
    const dos::ExecResult result = pc.run(
        [&](Program& program) {
            const pc::Registers& r = program.p.registers();
            seen = {r.ds, r.es, r.ss, r.sp, r.cs, 0, 0, 0, (r.flags & pc::FLAG_INTERRUPT) != 0};
            seen.current_psp = program.call(0x5100).bx;
            const DosResult dta = program.call(0x2F00);
            seen.dta_segment = dta.es;
            seen.dta_offset = dta.bx;
        },
        "TESTPROG", tail);

    const std::uint16_t psp = result.psp_segment;
    machine::Memory& memory = pc.machine().memory();
    EXPECT_EQ(seen.ds, psp);
    EXPECT_EQ(seen.es, psp);
    EXPECT_EQ(seen.cs, psp + 0x10);
    EXPECT_EQ(seen.ss, psp + 0x10 + CODE_BYTES / 16);
    EXPECT_EQ(seen.sp, DATA_BYTES - 4); // the entry's far return address
    EXPECT_TRUE(seen.interrupts);
    EXPECT_EQ(seen.current_psp, psp);
    EXPECT_EQ(seen.dta_segment, psp);
    EXPECT_EQ(seen.dta_offset, 0x80);
    EXPECT_EQ(memory.read8(pc::FarAddress{psp, 0}), 0xCD);
    EXPECT_EQ(memory.read8(pc::FarAddress{psp, 1}), 0x20);
    EXPECT_EQ(memory.read16(pc::FarAddress{psp, dos::psp::PARENT}), pc.dos().shell_psp());
    EXPECT_EQ(memory.read16(pc::FarAddress{psp, dos::psp::MEMORY_TOP}),
              dos::layout::DEFAULT_MEMORY_END);
    for (std::uint16_t i = 0; i < 128; ++i)
        ASSERT_EQ(memory.read8(pc::FarAddress{psp, static_cast<std::uint16_t>(0x80 + i)}), tail[i]);
    EXPECT_EQ(pc.dos().current_psp(), pc.dos().shell_psp());
}

struct KeepCase {
    std::uint16_t asked;
    std::uint16_t kept;
};

class KeepResident : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepResident, CutsTheBlockToTheParagraphsAsked) {
    DosPc pc;
    const std::uint16_t free_before = pc.dos().largest_free_block().largest;
    const dos::ExecResult result = pc.run([&](Program& program) {
        program.call(0x3105, 0, 0, GetParam().asked); // exit code 5
    });

    ASSERT_EQ(result.error, 0);
    EXPECT_TRUE(result.resident);
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_EQ(result.resident_paragraphs, GetParam().kept);
    const dos::Mcb mcb{pc.machine().memory(), static_cast<std::uint16_t>(result.psp_segment - 1)};
    EXPECT_EQ(mcb.size(), GetParam().kept);
    EXPECT_EQ(mcb.owner(), result.psp_segment);
    EXPECT_EQ(mcb.signature(), dos::Mcb::MORE);
    // The rest is one free block again, smaller by the program and its MCB.
    EXPECT_EQ(pc.dos().largest_free_block().largest, free_before - GetParam().kept - 1);
    const auto exits = pc.machine().trace().events("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["program"], "TESTPROG");
    EXPECT_EQ(exits[0]["resident"], true);
    EXPECT_EQ(exits[0]["paragraphs"], GetParam().kept);
    EXPECT_EQ(exits[0]["code"], 5);
    // Only the routines inside the kept paragraphs stay bound.
    const bool entry_kept = GetParam().kept * 16u > 0x100u + ENTRY;
    EXPECT_EQ(
        pc.machine().is_bound(pc::FarAddress{DosPc::code_segment_of(result.psp_segment), ENTRY}),
        entry_kept);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeepResident,
                         ::testing::Values(KeepCase{IMAGE_PARAGRAPHS, IMAGE_PARAGRAPHS},
                                           KeepCase{0x0030, 0x0030},
                                           // DOS keeps at least 6 paragraphs of the PSP
                                           KeepCase{0x0002, 0x0006}, KeepCase{0x0000, 0x0006}));

TEST(Programs, AResidentTimerHookChainsAndCountsEveryTick) {
    DosPc pc;
    const pc::FarAddress bios_timer = pc.machine().vector(0x08);
    const dos::ExecResult result = pc.run([&](Program& program) {
        program.hook(0x08, TIMER_HOOK);
        program.call(0x3100, 0, 0, IMAGE_PARAGRAPHS);
    });
    ASSERT_TRUE(result.resident);
    ProgramData& data = pc.data_of(result.psp_segment);
    EXPECT_EQ(data.previous_timer, bios_timer);
    EXPECT_EQ(pc.machine().vector(0x08),
              (pc::FarAddress{DosPc::code_segment_of(result.psp_segment), TIMER_HOOK}));

    const std::uint32_t ticks_before = data.ticks;
    const std::uint32_t bios_before = pc.machine().memory().read32(pc::FarAddress{0x40, 0x6C});
    pc.machine().run_for(pc.ticks(1000));
    EXPECT_EQ(data.ticks - ticks_before, 1000u);
    // Chained: the BIOS went on counting too.
    EXPECT_EQ(pc.machine().memory().read32(pc::FarAddress{0x40, 0x6C}) - bios_before, 1000u);
}

struct EndCase {
    const char* name;
    bool by_function_4c;
    std::uint8_t expected_code;
};

class ProgramEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEnd, PutsBackVectors22To24AndFreesItsMemory) {
    DosPc pc;
    const pc::FarAddress before[3] = {pc.machine().vector(0x22), pc.machine().vector(0x23),
                                      pc.machine().vector(0x24)};
    const std::uint16_t free_before = pc.dos().largest_free_block().largest;
    std::uint16_t extra_block = 0;
    const dos::ExecResult result = pc.run([&](Program& program) {
        program.hook(0x22, TERMINATE_HOOK);
        program.hook(0x23, BREAK_HOOK);
        program.hook(0x24, CRITICAL_HOOK);
        // Keep only the image, then take a block of its own: both go at the end.
        program.resize_own_block(IMAGE_PARAGRAPHS);
        extra_block = program.call(0x4800, 0x20).ax;
        if (GetParam().by_function_4c)
            program.call(0x4C07);
    });
    ASSERT_EQ(result.error, 0);
    EXPECT_FALSE(result.resident);
    EXPECT_EQ(result.exit_code, GetParam().expected_code);
    EXPECT_EQ(pc.machine().vector(0x22), before[0]);
    EXPECT_EQ(pc.machine().vector(0x23), before[1]);
    EXPECT_EQ(pc.machine().vector(0x24), before[2]);
    EXPECT_EQ(pc.dos().largest_free_block().largest, free_before);
    for (const dos::ArenaBlock& block : pc.dos().memory_blocks())
        EXPECT_NE(block.owner, result.psp_segment);
    EXPECT_NE(extra_block, 0);
    EXPECT_FALSE(
        pc.machine().is_bound(pc::FarAddress{DosPc::code_segment_of(result.psp_segment), ENTRY}));
    const auto exits = pc.machine().trace().events("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["resident"], false);
    EXPECT_EQ(exits[0]["code"], GetParam().expected_code);

    // The shell asks for the exit code once; a second ask gives 0, as DOS clears it.
    std::uint16_t codes[2] = {};
    pc.run([&](Program& program) {
        codes[0] = program.call(0x4D00).ax;
        codes[1] = program.call(0x4D00).ax;
    });
    EXPECT_EQ(codes[0], GetParam().expected_code);
    EXPECT_EQ(codes[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramEnd,
                         ::testing::Values(EndCase{"Function4Ch", true, 7},
                                           EndCase{"ReturningFromTheEntry", false, 0}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(Programs, AskingToEndTwiceIsAFaultAndTheFirstEndCounts) {
    DosPc pc;
    const dos::ExecResult result = pc.run([](Program& program) {
        program.call(0x4C01);
        program.call(0x4C02); // a program that goes on after DOS has ended it
    });
    EXPECT_EQ(result.exit_code, 1);
    pc.expect_faults();
    ASSERT_EQ(pc.machine().faults().reports().size(), 1u);
    EXPECT_NE(pc.machine().faults().reports()[0].find(
                  "TESTPROG ran on after it asked DOS to end it (function 4Ch)"),
              std::string::npos);
}

// DOS never returns from the call that ends a program: whatever the program does after it
// does not happen on a PC, and is reported at its first step, which does not happen here
// either. The program ends as it asked.
enum class AfterEnd : std::uint8_t { nothing, store, port_read, port_write, dos_call, far_call };

struct AfterEndCase {
    const char* name;
    std::uint16_t end_ax;
    AfterEnd after;
};

class CodeAfterTheEnd : public ::testing::TestWithParam<AfterEndCase> {};

TEST_P(CodeAfterTheEnd, IsReportedAndDoesNotRun) {
    const AfterEndCase& c = GetParam();
    DosPc pc;
    bool ran_on = false;
    pc::FarAddress stored_at{};
    const dos::ExecResult result = pc.run([&](Program& program) {
        stored_at = pc::FarAddress{program.data_segment, 0x0800};
        program.call(c.end_ax, 0, 0, IMAGE_PARAGRAPHS);
        switch (c.after) {
        case AfterEnd::nothing:
            return;
        case AfterEnd::store:
            program.p.poke8(stored_at, 1);
            break;
        case AfterEnd::port_read:
            program.p.in8(0x61);
            break;
        case AfterEnd::port_write:
            program.p.out8(0x61, program.p.in8(0x61));
            break;
        case AfterEnd::dos_call:
            program.call(0x3000);
            break;
        case AfterEnd::far_call:
            program.p.call_far(program.own(TIMER_HOOK));
            break;
        }
        ran_on = true;
    });
    EXPECT_FALSE(ran_on);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.resident, (c.end_ax >> 8) == 0x31);
    EXPECT_EQ(result.exit_code, c.end_ax & 0xFF);
    const std::string function = (c.end_ax >> 8) == 0x31 ? "31h" : "4Ch";
    if (c.after != AfterEnd::nothing) {
        pc.expect_faults();
        ASSERT_EQ(pc.machine().faults().reports().size(), 1u) << pc.machine().faults().summary();
        EXPECT_EQ(pc.machine().faults().reports()[0],
                  "TESTPROG ran on after it asked DOS to end it (function " + function +
                      "), where DOS does not return");
    }
    if (result.resident) {
        EXPECT_EQ(pc.machine().memory().read8(stored_at.linear()), 0);
    }
    // The machine goes on: the next program runs and ends as it should.
    const dos::ExecResult next = pc.run([](Program& program) { program.call(0x3000); });
    EXPECT_EQ(next.error, 0);
    EXPECT_EQ(pc.machine().faults().reports().size(), c.after == AfterEnd::nothing ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeAfterTheEnd,
    ::testing::Values(AfterEndCase{"ResidentThenNothing", 0x3100, AfterEnd::nothing},
                      AfterEndCase{"EndThenNothing", 0x4C03, AfterEnd::nothing},
                      AfterEndCase{"ResidentThenAStore", 0x3100, AfterEnd::store},
                      AfterEndCase{"ResidentThenAPortRead", 0x3100, AfterEnd::port_read},
                      AfterEndCase{"ResidentThenAPortWrite", 0x3100, AfterEnd::port_write},
                      AfterEndCase{"ResidentThenADosCall", 0x3100, AfterEnd::dos_call},
                      AfterEndCase{"EndThenAStore", 0x4C03, AfterEnd::store},
                      AfterEndCase{"EndThenAFarCall", 0x4C03, AfterEnd::far_call}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(Programs, ThatDoNotFitAreNotStarted) {
    DosPc pc;
    const std::uint16_t largest = pc.dos().largest_free_block().largest;
    // Leave less than the image needs.
    const dos::ArenaResult taken = pc.dos().allocate(
        static_cast<std::uint16_t>(largest - IMAGE_PARAGRAPHS + 1), pc.dos().shell_psp());
    ASSERT_EQ(taken.error, 0);
    bool ran = false;
    const dos::ExecResult result = pc.run([&](Program&) { ran = true; });
    EXPECT_EQ(result.error, 8);
    EXPECT_FALSE(ran);
    EXPECT_EQ(pc.dos().largest_free_block().largest, IMAGE_PARAGRAPHS - 2);

    // With the block given back it fits again.
    ASSERT_EQ(pc.dos().free_block(taken.segment), 0);
    EXPECT_EQ(pc.run([&](Program&) { ran = true; }).error, 0);
    EXPECT_TRUE(ran);
}

TEST(Programs, AResidentProgramsMemoryIsFreedForTheLauncher) {
    DosPc pc;
    const std::uint16_t free_before = pc.dos().largest_free_block().largest;
    const dos::ExecResult result = pc.run([&](Program& program) {
        program.call(0x4800, 0x40); // a block of its own besides the PSP's
        program.call(0x3100, 0, 0, IMAGE_PARAGRAPHS);
    });
    ASSERT_TRUE(result.resident);
    EXPECT_EQ(pc.dos().program_name(result.psp_segment), "TESTPROG");

    EXPECT_EQ(pc.dos().free_program_memory(result.psp_segment), 0);
    EXPECT_EQ(pc.dos().largest_free_block().largest, free_before);
    EXPECT_FALSE(
        pc.machine().is_bound(pc::FarAddress{DosPc::code_segment_of(result.psp_segment), ENTRY}));
    // Nothing is left to free, and the shell is never the launcher's to free.
    EXPECT_EQ(pc.dos().free_program_memory(result.psp_segment), 9);
    EXPECT_EQ(pc.dos().free_program_memory(pc.dos().shell_psp()), 9);
}

} // namespace
