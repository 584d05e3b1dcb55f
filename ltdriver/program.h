// LTDRIVER as a DOS program: its image (what DOS needs to start it), the start-up that reads
// the command line, finds the UART, checks the vector, acquires the node, prints it and stays
// resident, and the routines the machine enters from outside: the driver's entry (with the
// 9-byte signature 16 bytes before it), the UART's interrupt handler and the timer hook.
#pragma once

#include "ltdriver/driver_state.h"
#include "pc/platform.h"

#include <cstdint>

namespace ltdriver {

// Exit codes of a start-up that does not stay resident (0: resident).
constexpr std::uint8_t EXIT_BAD_COMMAND_LINE = 1;
constexpr std::uint8_t EXIT_NO_UART = 2;
constexpr std::uint8_t EXIT_VECTOR_IN_USE = 3;
constexpr std::uint8_t EXIT_ALREADY_LOADED = 4;
constexpr std::uint8_t EXIT_NO_NODE = 5;

// Where things lie in the code segment.
constexpr std::uint16_t CODE_WORDS_OFFSET = 0x0010;
constexpr std::uint16_t SIGNATURE_OFFSET = 0x0030;
// After the signature, before the entry: what tells a copy of LTDRIVER from another driver.
constexpr std::uint16_t COPY_MARK_OFFSET = 0x0039;
constexpr std::uint16_t DRIVER_ENTRY_OFFSET = 0x0040;
constexpr std::uint16_t SERIAL_INTERRUPT_OFFSET = 0x0080;
constexpr std::uint16_t TIMER_HOOK_OFFSET = 0x00C0;
constexpr std::uint16_t START_OFFSET = 0x0100;
constexpr std::uint16_t CODE_BYTES = 0x0200;

// The program's data: the driver, and what it hooked.
struct ProgramData {
    DriverState driver;
    pc::FarAddress previous_timer;
    pc::FarAddress previous_serial;
    std::uint8_t serial_vector;
    std::uint8_t driver_vector;
    // A message for DOS 09h, ended by "$".
    std::uint8_t message[80];
};

// The data area: the program's data, then the stack its start-up runs on (not kept resident).
constexpr std::uint16_t STACK_BYTES = 0x0400;
constexpr std::uint16_t DATA_AREA_BYTES = sizeof(ProgramData) + STACK_BYTES;
static_assert(sizeof(ProgramData) + STACK_BYTES < 0x10000, "one data segment");

const pc::ProgramImage& ltdriver_image();

} // namespace ltdriver
