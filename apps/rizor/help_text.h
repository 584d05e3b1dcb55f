// What rizor's --help says beside the options, from the tables the tool itself works from:
// the live keys, the script actions of the parser's table, the trace events and the exit
// statuses. The README's tables are held to the same text by a test.
#pragma once

#include "apps/rizor/watcher_kind.h"

#include <optional>
#include <string>

namespace rizor {

// For `rizor shrwatch` or `rizor tlkwatch`; none: for `rizor demo` and rizor itself, which
// take no script and have only the quit key.
std::string help_footer(std::optional<WatcherKind> watcher);

} // namespace rizor
