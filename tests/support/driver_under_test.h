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

// The virtual time the PC's driver may take, once a program has handed it `frames` datagrams
// of up to `data_bytes` each (long headers), to have put them all on the network. The stand-in
// puts a frame on the network as it is written: none. LTDRIVER first sends each frame to its
// far end over the serial line, a character at a time at the UART's rate, every 0x00 as two
// characters (so each byte is counted as two) and two more to end it.
std::uint64_t frames_out_cycles(workstation::Workstation& ws, unsigned frames,
                                std::uint16_t data_bytes);

} // namespace test_support

#define NEEDS_THE_STAND_IN(why)                                                                    \
    if (::test_support::driver_under_test() != ::workstation::DriverKind::stand_in)                \
    GTEST_SKIP() << "the driver stand-in's " << why
