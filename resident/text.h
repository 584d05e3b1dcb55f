// Text routines over the programs' own near data; one copy in each program.
#pragma once

#include "pc/platform.h"

#include <cstddef>
#include <cstdint>

namespace resident {

// The number of bytes before the NUL (a text without a NUL in its first 65535 bytes counts as
// 65535).
std::uint16_t text_length(const char* text);

// Copies count bytes one by one from the first upwards; a count of 0 copies nothing.
void copy_bytes(char* dest, const char* src, std::uint16_t count);

// The same from another segment, through the platform. The source offset wraps within its
// segment, as a far pointer's offset does.
void copy_far_bytes(pc::Platform& p, char* dest, pc::FarAddress src, std::uint32_t count);

// Turns a length-prefixed string (length byte k, then k bytes) in place into a NUL-terminated
// text: the k bytes move down one place and a NUL follows them. The record must hold k + 1
// bytes.
void counted_to_text(char* counted);

} // namespace resident
