// TLKWATCH's life as a process: the start-up the launcher runs, which finds the driver and the
// mail center, arms the timer and stays resident, and the values it reads from the launch block.
#pragma once

#include "pc/platform.h"
#include "resident/dos_calls.h"
#include "tlkwatch/state.h"

#include <cstdint>

namespace tlkwatch {

// The bytes passed over when the zone name is made NUL-terminated.
constexpr std::uint16_t ZONE_SCAN_STEPS = 34;

// Eight bytes, most significant digit first, read as hex without any check: each byte, signed,
// counts as byte - 55 from "A" (0x41) on and byte - 48 below; the digits' values are added.
void parse_hex8(pc::Platform& p, pc::FarAddress digits, std::uint32_t* result);

// Turns every 0x02 in the stretch after the zone name's start into NUL.
void prepare_zone_name(pc::Platform& p, pc::FarAddress zone);

// The low 16 bits of the seconds since 1 January 1970, squared, modulo 65536.
std::uint16_t session_id_from(const resident::DosDateTime& now);

// Paragraphs kept resident: from the PSP to the end of the static data, rounded up.
std::uint16_t resident_paragraphs(std::uint16_t psp, std::uint16_t data_segment);

// Entered by DOS as a program is: DS and ES the PSP, SS the data segment.
pc::Return tlk_entry(pc::Platform& p);

} // namespace tlkwatch
