// What rizor's --help says beside the options, from the tables the tool itself works from:
// the live keys, the script actions of the parser's table, the trace events and the exit
// statuses. The README's tables are held to the same text by a test.
#pragma once

#include "apps/rizor/watcher_kind.h"

#include <optional>
#include <string>
#include <string_view>

namespace rizor {

// For `rizor shrwatch` or `rizor tlkwatch`; none: for `rizor demo` and rizor itself, which
// take no script and have only the quit key. It points to the pages below for the rest.
std::string help_footer(std::optional<WatcherKind> watcher);

// The pages that every command shares, shown by `rizor help TOPIC`: "trace" (the trace's
// events) and "status" (the exit statuses). Nothing for a topic there is no page for.
std::optional<std::string> help_page(std::string_view topic);

// "rizor help trace: ..., rizor help status: ...": the pages there are.
std::string help_topics();

} // namespace rizor
