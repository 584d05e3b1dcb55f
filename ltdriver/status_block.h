// Where a tool finds LTDRIVER's status in a running copy: its data segment lies this many
// paragraphs after its PSP (the PSP, then the code), and the status block is ProgramData's
// link counts (bad FCS, overruns, queue drops, ...), the node and the network. The data map
// (ltdriver/map/) publishes the same, for tools that never include the program's headers.
#pragma once

#include "ltdriver/program.h"

#include <cstdint>

namespace ltdriver {

constexpr std::uint16_t DATA_PARAGRAPHS_AFTER_PSP = 0x10 + (CODE_BYTES + 15) / 16;

} // namespace ltdriver
