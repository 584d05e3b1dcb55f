// `rizor shrwatch` and `rizor tlkwatch`: the watcher started by the launcher in a virtual PC
// and run as the options and the script say, live on the terminal or headless, with the same
// live keys for both. Prints the run's account at the end.
#pragma once

#include "apps/rizor/options/run_options.h"

namespace rizor {

// The exit status (see exit_status.h).
int run_watcher(const RunOptions& options);

} // namespace rizor
