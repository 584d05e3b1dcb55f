// The system services: version, unknown functions, date and time from the virtual clock,
// InDOS with the critical-error byte before it, the transfer address, the current PSP, and
// the per-call trace.
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

namespace {

using namespace dos_test;

struct VersionCase {
    std::uint8_t major, minor;
};

class Version : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Version, ComesInAlMajorAhMinor) {
    dos::DosConfig config;
    config.version_major = GetParam().major;
    config.version_minor = GetParam().minor;
    DosPc pc(config);
    DosResult version;
    pc.run([&](Program& program) { version = program.call(0x3000); });
    EXPECT_EQ(version.ax & 0xFF, GetParam().major);
    EXPECT_EQ(version.ax >> 8, GetParam().minor);
}

INSTANTIATE_TEST_SUITE_P(Versions, Version,
                         ::testing::Values(VersionCase{3, 30}, VersionCase{2, 11},
                                           VersionCase{5, 0}));

struct UnknownCase {
    std::uint8_t function;
    bool carry;
    std::uint16_t ax;
};

class UnknownFunction : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownFunction, GivesInvalidFunction) {
    DosPc pc;
    DosResult result, extended;
    pc.run([&](Program& program) {
        result = program.call(static_cast<std::uint16_t>((GetParam().function << 8) | 0x55));
        extended = program.call(0x5900);
    });
    EXPECT_EQ(result.carry, GetParam().carry);
    EXPECT_EQ(result.carry ? result.ax : result.ax & 0xFF, GetParam().ax);
    EXPECT_EQ(extended.ax, 1);
}

INSTANTIATE_TEST_SUITE_P(Functions, UnknownFunction,
                         ::testing::Values(UnknownCase{0x70, true, 1}, UnknownCase{0xFF, true, 1},
                                           // the CP/M-era range answers AL = 0 without the carry
                                           UnknownCase{0x20, false, 0}));

double seconds_of(const DosResult& time) {
    return (time.cx >> 8) * 3600.0 + (time.cx & 0xFF) * 60.0 + (time.dx >> 8) +
           (time.dx & 0xFF) / 100.0;
}

TEST(Clock, DateAndTimeFollowTheVirtualClock) {
    dos::DosConfig config;
    config.start_date = dos::DosDate{1991, 6, 3};
    DosPc pc(config, machine::TimeOfDay{8, 0, 0});
    DosResult date, time_at_start, time_later;
    pc.run([&](Program& program) {
        date = program.call(0x2A00);
        time_at_start = program.call(0x2C00);
        pc.machine().run_for(machine::Machine::ms_to_cycles(61'500));
        time_later = program.call(0x2C00);
    });
    EXPECT_EQ(date.cx, 1991);
    EXPECT_EQ(date.dx, 0x0603);
    EXPECT_EQ(date.ax & 0xFF, 1); // a Monday
    // The clock counts in timer ticks of 55 ms, from the tick count the BIOS started with.
    EXPECT_NEAR(seconds_of(time_at_start), 8 * 3600.0, 0.06);
    EXPECT_NEAR(seconds_of(time_later) - seconds_of(time_at_start), 61.5, 0.06);
}

TEST(Clock, TheDateMovesOnAtMidnight) {
    dos::DosConfig config;
    config.start_date = dos::DosDate{1999, 12, 31};
    DosPc pc(config, machine::TimeOfDay{23, 59, 59});
    DosResult date, time;
    pc.run([&](Program& program) {
        pc.machine().run_for(machine::Machine::ms_to_cycles(2'000));
        date = program.call(0x2A00);
        time = program.call(0x2C00);
    });
    EXPECT_EQ(date.cx, 2000);
    EXPECT_EQ(date.dx, 0x0101);
    EXPECT_EQ(date.ax & 0xFF, 6); // a Saturday
    EXPECT_EQ(time.cx, 0x0000);
}

TEST(Services, InDosHasTheCriticalErrorByteRightBeforeIt) {
    DosPc pc;
    DosResult indos;
    pc.run([&](Program& program) { indos = program.call(0x3400); });
    EXPECT_EQ((pc::FarAddress{indos.es, indos.bx}), pc.dos().indos_address());
    machine::Memory& memory = pc.machine().memory();
    EXPECT_EQ(memory.read8(pc::FarAddress{indos.es, indos.bx}), 0);
    // The byte before is the one DOS sets during INT 24h (see the critical error tests).
    EXPECT_EQ(memory.read8(pc::FarAddress{indos.es, static_cast<std::uint16_t>(indos.bx - 1)}), 0);
}

TEST(Services, TransferAddressAndCurrentPspAreWhatWasSet) {
    DosPc pc;
    DosResult dta, psp51, psp62, restored;
    std::uint16_t own_psp = 0;
    pc.run([&](Program& program) {
        own_psp = program.psp;
        program.call(0x1A00, 0, 0, 0x0123); // DS:DX = data segment:0123
        dta = program.call(0x2F00);
        program.call(0x5000, 0x4321);
        psp51 = program.call(0x5100);
        psp62 = program.call(0x6200);
        program.call(0x5000, own_psp);
        restored = program.call(0x5100);
    });
    EXPECT_EQ(dta.bx, 0x0123);
    EXPECT_EQ(psp51.bx, 0x4321);
    EXPECT_EQ(psp62.bx, 0x4321);
    EXPECT_EQ(restored.bx, own_psp);
}

TEST(Services, EachCallCanBeTraced) {
    TempFolder folder;
    folder.write("msgs.dat", "x");
    DosPc pc;
    pc.dos().mount('F', folder.path());
    pc.dos().set_trace_calls(true);
    pc.run([&](Program& program) {
        program.open("F:\\MSGS.DAT", 0x40);
        program.open("F:\\NONE.DAT", 0x40);
    });
    std::vector<machine::Trace::Json> opens;
    for (const auto& event : pc.machine().trace().events("dos"))
        if (event["fn"] == "3D")
            opens.push_back(event);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0]["path"], "F:\\MSGS.DAT");
    EXPECT_EQ(opens[0]["carry"], false);
    EXPECT_EQ(opens[0]["ax"], 5);
    EXPECT_EQ(opens[0]["program"], "TESTPROG");
    EXPECT_EQ(opens[1]["error"], 2);
}

} // namespace
