// atalk's exit statuses: the tools' one table (apps/tool/exit_status.h).
#pragma once

#include "apps/tool/exit_status.h"

namespace atalk_tool {

constexpr int EXIT_DONE = tool::EXIT_DONE;
// Nothing found or answered, no node number, or a file or the network that could not be used.
constexpr int EXIT_FAILED = tool::EXIT_OUTPUT_FAILED;
constexpr int EXIT_BAD_INPUT = tool::EXIT_BAD_INPUT;
constexpr int EXIT_INTERRUPTED = tool::EXIT_INTERRUPTED;
// Refused by what it met: a name that another node registered already.
constexpr int EXIT_REFUSED = tool::EXIT_REFUSED;

} // namespace atalk_tool
