// `rizor demo`: the main job with nothing to set up. A temporary mailbox with one old mail in
// it, SHRWATCH started by the launcher, the foreground program's screen; once the first poll
// has recorded the mailbox a mail arrives, and after its banner a new-user notice. It ends
// after both banners with an account of what happened; headless, the account carries the top
// row's frames as text lines.
#pragma once

#include "apps/rizor/run_options.h"

namespace rizor {

// The exit status (see exit_status.h).
int run_demo(const RunOptions& options);

} // namespace rizor
