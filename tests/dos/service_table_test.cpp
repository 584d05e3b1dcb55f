// The INT 21h service table: every row is found under its function and a function without a
// row answers as DOS does; and what each kind in a row makes of a call, seen from a program:
// whether Ctrl-C is looked for, whether a call from a timer hook while DOS is busy (or inside
// a critical error) is a re-entry, and what the call costs.
#include "tests/dos/test_program.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace dos_test;

// "Fn3Eh" for a row's cases, so that a failure names the function.
std::string function_name(std::uint8_t function) {
    static const char DIGITS[] = "0123456789ABCDEF";
    return std::string("Fn") + DIGITS[function >> 4] + DIGITS[function & 0x0F] + "h";
}

bool reentry_reported(machine::Machine& m) {
    for (const std::string& report : m.faults().reports())
        if (report.find("DOS entered while busy") != std::string::npos)
            return true;
    return false;
}

TEST(ServiceTable, EveryRowIsFoundUnderItsFunctionAndEveryOtherFunctionIsUnknown) {
    std::set<unsigned> served;
    for (const dos::Service& row : dos::Dos::services()) {
        EXPECT_EQ(&dos::Dos::service(row.function), &row) << row.name;
        EXPECT_NE(row.handler, nullptr) << row.name;
        EXPECT_STRNE(row.name, "") << unsigned{row.function};
        served.insert(row.function);
    }
    const dos::Service& unknown = dos::Dos::service(0x70);
    EXPECT_FALSE(served.contains(0x70));
    EXPECT_EQ(unknown.kinds, dos::ServiceKind::none);
    for (unsigned function = 0; function < 256; ++function) {
        if (!served.contains(function)) {
            EXPECT_EQ(&dos::Dos::service(static_cast<std::uint8_t>(function)), &unknown)
                << function;
        }
    }
}

struct BreakCase {
    std::uint8_t function;
    bool break_on;
    bool looked;
};

class ServiceLooksForBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(ServiceLooksForBreak, AsItsRowSays) {
    const BreakCase& c = GetParam();
    DosPc pc;
    std::uint32_t breaks = 0;
    pc.run([&](Program& program) {
        program.hook(0x23, BREAK_HOOK);
        program.call(0x3301, 0, 0, c.break_on ? 1 : 0);
        pc.dos().press_ctrl_break();
        // BX names no handle, DL is a character to show: no call waits or changes anything.
        program.call(static_cast<std::uint16_t>(c.function << 8), 0xFFFF, 0, 0x0041);
        breaks = program.data.break_calls;
    });
    EXPECT_EQ(breaks, c.looked ? 1u : 0u);
    EXPECT_FALSE(pc.machine().faults().any()) << pc.machine().faults().summary();
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceLooksForBreak,
                         ::testing::Values(
                             // console functions look whatever BREAK says, except the raw ones
                             BreakCase{0x02, false, true}, BreakCase{0x0B, false, true},
                             BreakCase{0x06, false, false}, BreakCase{0x06, true, false},
                             // the rest only with BREAK=ON, a function DOS does not have among them
                             BreakCase{0x19, false, false}, BreakCase{0x19, true, true},
                             BreakCase{0x30, true, true}, BreakCase{0x3E, false, false},
                             BreakCase{0x3E, true, true}, BreakCase{0x70, false, false},
                             BreakCase{0x70, true, true}),
                         [](const auto& instance) {
                             return function_name(instance.param.function) +
                                    (instance.param.break_on ? "BreakOn" : "BreakOff");
                         });

struct BusyCase {
    std::uint8_t function;
    bool fault;
};

class ServiceFromATimerWhileDosIsBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P(ServiceFromATimerWhileDosIsBusy, IsAReentryUnlessItsRowIsQuick) {
    DosPc pc;
    if (GetParam().fault)
        pc.expect_faults();
    pc.run([&](Program& program) {
        program.data.timer_calls_dos = GetParam().function;
        program.hook(0x08, TIMER_HOOK);
        pc.dos().hold_busy(pc.ticks(2));
        program.unhook(0x08);
    });
    EXPECT_EQ(reentry_reported(pc.machine()), GetParam().fault) << pc.machine().faults().summary();
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceFromATimerWhileDosIsBusy,
                         ::testing::Values(BusyCase{0x33, false}, BusyCase{0x51, false},
                                           BusyCase{0x62, false}, BusyCase{0x2A, true},
                                           BusyCase{0x30, true}, BusyCase{0x0B, true},
                                           BusyCase{0x70, true}),
                         [](const auto& instance) {
                             return function_name(instance.param.function);
                         });

class ServiceInsideACriticalError : public ::testing::TestWithParam<BusyCase> {};

TEST_P(ServiceInsideACriticalError, IsAReentryUnlessItsRowAllowsIt) {
    // A timer hook calls DOS while the shell's INT 24h handler waits for its answer.
    TempFolder folder;
    folder.write("data.bin", "DATA");
    DosPc pc;
    pc.dos().mount('S', folder.path());
    if (GetParam().fault)
        pc.expect_faults();
    pc.run([&](Program& program) {
        program.data.timer_calls_dos = GetParam().function;
        program.hook(0x08, TIMER_HOOK);
        pc.dos().inject_critical_error('S', 1);
        pc.type_later(pc.ticks(3), 'f');
        program.open("S:\\DATA.BIN", 0x40);
        program.unhook(0x08);
    });
    EXPECT_EQ(reentry_reported(pc.machine()), GetParam().fault) << pc.machine().faults().summary();
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceInsideACriticalError,
                         ::testing::Values(BusyCase{0x02, false}, BusyCase{0x0B, false},
                                           BusyCase{0x30, false}, BusyCase{0x59, false},
                                           BusyCase{0x51, false}, BusyCase{0x19, true},
                                           BusyCase{0x2A, true}, BusyCase{0x70, true}),
                         [](const auto& instance) {
                             return function_name(instance.param.function);
                         });

struct CostCase {
    std::uint8_t function;
    bool file_call;
};

class ServiceCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(ServiceCost, IsAFileCallsForTheRowsThatAreFileCalls) {
    dos::DosConfig config;
    config.costs = dos::DosCosts{100, 5000};
    DosPc pc(config);
    std::uint64_t spent = 0;
    pc.run([&](Program& program) {
        const std::uint64_t before = pc.machine().now();
        program.call(static_cast<std::uint16_t>(GetParam().function << 8), 0xFFFF);
        spent = pc.machine().now() - before;
    });
    if (GetParam().file_call)
        EXPECT_GE(spent, 5000u);
    else
        EXPECT_LT(spent, 5000u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceCost,
                         ::testing::Values(CostCase{0x3E, true}, CostCase{0x3F, true},
                                           CostCase{0x42, true}, CostCase{0x19, false},
                                           CostCase{0x30, false}, CostCase{0x4D, false},
                                           CostCase{0x51, false}, CostCase{0x70, false}),
                         [](const auto& instance) {
                             return function_name(instance.param.function);
                         });

} // namespace
