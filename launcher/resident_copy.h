// Finding a resident watcher the way the other programs of the mail system do: walk DOS's MCB
// chain, and take a block whose owner is the PSP standing in it, with 0xCD 0x20 at its start and
// "RAZO" at 0xF9, for a resident copy. Its launch block is then the window to it: flags, seen
// ids and the far address of its unload routine.
#pragma once

#include "machine/machine.h"

#include <cstdint>
#include <vector>

namespace launcher {

struct ResidentCopy {
    std::uint16_t psp = 0;
    std::uint16_t paragraphs = 0; // of the block that holds the PSP
};

std::vector<ResidentCopy> find_resident_copies(const machine::Memory& memory,
                                               std::uint16_t first_mcb);

// The launch block fields another program may change at any time.
void write_flags(machine::Memory& memory, std::uint16_t psp, std::uint8_t flags);
std::uint8_t read_flags(const machine::Memory& memory, std::uint16_t psp);
void write_seen_mail_id(machine::Memory& memory, std::uint16_t psp, std::uint32_t id);
void write_seen_notice_id(machine::Memory& memory, std::uint16_t psp, std::uint32_t id);
pc::FarAddress unload_hook(const machine::Memory& memory, std::uint16_t psp);

} // namespace launcher
