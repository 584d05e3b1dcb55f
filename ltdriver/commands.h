// The commands LTDRIVER serves from parameter blocks in the caller's memory, with the
// statuses of the AppleTalk driver interface, and the call-backs that follow: completion
// routines and a socket's listener in its two phases, one call-back at a time, each after the
// driver has let go of the block and after the end of interrupt, with interrupts enabled.
#pragma once

#include "ltdriver/driver_state.h"
#include "ltdriver/statuses.h"
#include "pc/platform.h"

#include <cstdint>

namespace ltdriver {

constexpr std::uint16_t CMD_INITIALISE = 0x0001;
constexpr std::uint16_t CMD_NETWORK_INFO = 0x0003;
constexpr std::uint16_t CMD_TIMER = 0x8005;
constexpr std::uint16_t CMD_CANCEL_TIMER = 0x0007;
constexpr std::uint16_t CMD_OPEN_SOCKET = 0x0020;
constexpr std::uint16_t CMD_CLOSE_SOCKET = 0x0021;
constexpr std::uint16_t CMD_DDP_WRITE = 0x0022;
constexpr std::uint16_t CMD_ASYNC = 0x8000;

// The driver's state before the link starts: nothing held, nothing open.
void driver_reset(DriverState& d, std::uint16_t data_segment);

// One command from the block; a command not served leaves the status as the caller set it.
void driver_command(pc::Platform& p, DriverState& d, pc::FarAddress block);

// Once a tick, after the chain to the BIOS has ended the interrupt: the link's acquisition,
// the timers, then the call-backs that are due.
void driver_tick(pc::Platform& p, DriverState& d);
// After the UART's interrupt has been ended: what came for programs is handed to them.
void driver_deliver(pc::Platform& p, DriverState& d);

} // namespace ltdriver
