// rizor's exit statuses: the tools' one table (apps/tool/exit_status.h) under the names rizor's
// code reads best with.
#pragma once

#include "apps/tool/exit_status.h"

namespace rizor {

constexpr int EXIT_CLEAN = tool::EXIT_DONE;
// An output could not be written; also a demonstration that ended without both of its banners.
constexpr int EXIT_RUN_FAILED = tool::EXIT_OUTPUT_FAILED;
constexpr int EXIT_BAD_USAGE = tool::EXIT_BAD_INPUT;
constexpr int EXIT_FAULTS = tool::EXIT_FAULT_REPORTED;
// The watcher did not stay resident: its start-up refused, or DOS would not start it.
constexpr int EXIT_NOT_RESIDENT = tool::EXIT_NOT_RESIDENT;
constexpr int EXIT_INTERRUPTED = tool::EXIT_INTERRUPTED;

} // namespace rizor
