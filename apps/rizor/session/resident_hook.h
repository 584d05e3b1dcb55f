// Another resident program that hooks an interrupt vector after the watcher, as a program
// loaded later would: its handler lives in a memory block of its own, taken from DOS, and
// passes every interrupt on to the handler it found in the vector. The watcher then no longer
// owns that vector, which its unload routine must notice.
#pragma once

#include "wire/result.h"
#include "workstation/workstation.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rizor {

// Fails with the reason when the program could not be loaded (no memory left for it).
wire::Result<void, std::string> hook_after_watcher(workstation::Workstation& ws,
                                                   std::uint8_t vector);

} // namespace rizor
