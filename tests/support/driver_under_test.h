// Which AppleTalk driver the TLKWATCH rigs load: the stand-in, or LTDRIVER on COM1 when the
// test runs with MAILWATCH_DRIVER=program (CTest runs the TLKWATCH suites once per driver, from
// the table in tests/tlkwatch/CMakeLists.txt). A test that needs the stand-in (a failure
// setting, its insides) says so with NEEDS_THE_STAND_IN and is skipped on the program.
#pragma once

#include "workstation/workstation.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace test_support {

workstation::DriverKind driver_under_test();

// Whether the settings ask the stand-in to fail or bend a call: only the stand-in can.
bool asks_for_failures(const atalk_card::DriverSettings& settings);

// The node id the PC's driver owns, whichever it is (0: none).
std::uint8_t pc_node(workstation::Workstation& ws);

} // namespace test_support

// A test that does not yet pass on LTDRIVER, for the reason given: skipped there, and listed
// by the skip, until LTDRIVER or the test is mended.
#define NOT_YET_ON_THE_PROGRAM(why)                                                                \
    if (::test_support::driver_under_test() != ::workstation::DriverKind::stand_in)                \
    GTEST_SKIP() << "not yet on LTDRIVER: " << why

#define NEEDS_THE_STAND_IN(why)                                                                    \
    if (::test_support::driver_under_test() != ::workstation::DriverKind::stand_in)                \
    GTEST_SKIP() << "the driver stand-in's " << why
