// The DOS services RIZOR.COM uses, over the real-mode platform (RIZOR.COM is built for DOS
// only). RIZOR runs in the foreground
// only, so its data is ordinary C++ data in its one segment.
#pragma once

#include "pc/platform.h"
#include "resident/launch_block.h"

#include <cstdint>

namespace rizor {

using dos16::offset_of;
using dos16::own_segment;

void write_text(pc::Platform& p, const char* text);
void write_number(pc::Platform& p, std::uint32_t value);

// 4Ah on RIZOR's own block.
std::uint16_t resize_own_block(pc::Platform& p, std::uint16_t paragraphs);

struct ExecResult {
    std::uint16_t error;    // DOS's, when the program could not be started
    std::uint8_t exit_code; // 4Dh: AL
    std::uint8_t how_ended; // 4Dh: AH, 3 when it stayed resident
};
// Loads the program at `path` (NUL-terminated) with 4B01h, puts `launch_block` into its PSP at
// 0x80..0xFF, runs it and reads how it ended with 4Dh (run_child.S).
ExecResult exec(pc::Platform& p, const char* path,
                const std::uint8_t (&launch_block)[resident::LAUNCH_BLOCK_BYTES]);

// 49h.
std::uint16_t free_block(pc::Platform& p, std::uint16_t segment);

// The first memory control block, from DOS's list of lists (52h).
std::uint16_t first_mcb(pc::Platform& p);

[[noreturn]] void terminate(pc::Platform& p, std::uint8_t code);

} // namespace rizor
