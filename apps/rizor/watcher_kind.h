// Which of the two watchers a run starts. Most of rizor does not care; the command line, the
// script's actions and the part of a session that sets the watcher's world up do.
#pragma once

#include <cstdint>

namespace rizor {

enum class WatcherKind : std::uint8_t { shrwatch, tlkwatch };

// The command that starts it, as a message names it: "rizor tlkwatch".
inline const char* command_of(WatcherKind kind) {
    return kind == WatcherKind::shrwatch ? "rizor shrwatch" : "rizor tlkwatch";
}

} // namespace rizor
