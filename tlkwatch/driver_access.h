// TLKWATCH's side of the AppleTalk driver: finding it among the interrupt vectors, the one call
// primitive, the commands it issues from its own parameter blocks, the socket listener the
// driver calls back in two phases, and how routines entered from outside find the data.
#pragma once

#include "pc/platform.h"
#include "tlkwatch/state.h"

#include <cstdint>

namespace tlkwatch {

// Writes the code segment as the program's image holds it when loaded: the driver call with
// its first interrupt number. Called once, first thing at start-up.
void load_code_words(pc::Platform& p);

// The vector number where the driver's signature was found (from the number now in the driver
// call up to 0x6F), which every later call then goes through; 0 when none was found.
std::uint8_t find_driver(pc::Platform& p);
void set_driver_interrupt(pc::Platform& p, std::uint8_t vector);
std::uint8_t driver_interrupt(pc::Platform& p);

// Raises the driver's interrupt with DS:BX at the block; results are read from the block.
void call_driver(pc::Platform& p, pc::FarAddress block);
// The same for a block in TLKWATCH's data segment.
void call_driver(pc::Platform& p, TlkData& d, const void* block);

// 0 when the network is ready; 1 when the driver did not process command 3; command 1's
// status when the network had to be initialised.
std::uint16_t check_network(pc::Platform& p, TlkData& d);

// 0 on success. Opening does nothing while a socket is open; closing is always issued.
std::uint16_t open_socket(pc::Platform& p, TlkData& d);
std::uint16_t close_socket(pc::Platform& p, TlkData& d);

// Issues a packet block (destination, buffer and length already filled) as an asynchronous
// DDP write from TLKWATCH's socket, with a checksum. Nothing of the result is read.
void send_packet(pc::Platform& p, TlkData& d, PacketBlock& block);

// Arms timer_block with on_timer as its completion after `units` quarter seconds; the status
// right after the call (negative: refused).
std::int16_t start_timer(pc::Platform& p, TlkData& d, std::uint16_t units);
// Cancels timer_block with command 7; the status right after the call (negative: refused).
std::int16_t cancel_timer(pc::Platform& p, TlkData& d);

// The data segment for routines entered from outside, through the code segment's words.
void save_data_segment(pc::Platform& p);
void enter_data_segment(pc::Platform& p);
void leave_data_segment(pc::Platform& p);

// The listener's first phase, a far routine called by the driver when a datagram arrives: it
// takes the headers and offers the receive buffer, with the session's listener_finish as the
// second phase.
pc::Return listener_entry(pc::Platform& p);

} // namespace tlkwatch
