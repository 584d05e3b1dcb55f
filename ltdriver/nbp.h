// NBP and RTMP as LTDRIVER serves them: names registered on open sockets and answered when a
// lookup asks for them, lookups of its programs (broadcast, or a BrRq to a heard router) with
// their retry interval and count, and the network number and router that RTMP data tells,
// forgotten after 50 s without it.
#pragma once

#include "ltdriver/ddp.h"
#include "ltdriver/driver_state.h"
#include "ltdriver/statuses.h"
#include "pc/platform.h"

#include <cstdint>

namespace ltdriver {

constexpr std::uint16_t CMD_NBP_REGISTER = 0x0030;
constexpr std::uint16_t CMD_NBP_REMOVE = 0x0031;
constexpr std::uint16_t CMD_NBP_LOOKUP = 0x0032;
constexpr std::uint8_t NBP_SOCKET = 2;
constexpr std::uint8_t DDP_TYPE_NBP = 2;
constexpr std::uint8_t RTMP_SOCKET = 1;
constexpr std::uint8_t DDP_TYPE_RTMP_DATA = 1;
constexpr std::uint32_t ROUTER_SILENCE_CYCLES = 50u * 1193182u;

void nbp_register(pc::Platform& p, DriverState& d, pc::FarAddress block, bool registering);
void nbp_lookup(pc::Platform& p, DriverState& d, pc::FarAddress block, bool async);
// Socket 2's and socket 1's datagrams.
void nbp_take(pc::Platform& p, DriverState& d, const std::uint8_t* data, std::uint16_t length);
void rtmp_take(DriverState& d, const std::uint8_t* data, std::uint16_t length);
// Once a tick: the lookups' retries, the router's silence.
void nbp_tick(pc::Platform& p, DriverState& d);
// A socket closed: its names go with it.
void nbp_socket_closed(DriverState& d, std::uint8_t socket);

} // namespace ltdriver
