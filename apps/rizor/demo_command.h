// `rizor demo`: the main job with nothing to set up, for each watcher in turn: SHRWATCH on a
// temporary mailbox drive, then TLKWATCH on the in-process AppleTalk segment with the mail
// center's server beside it. Each starts with one old mail in its mailbox, started by the
// launcher over the foreground program's screen; once its first poll has recorded what is
// there a mail arrives, and after its banner a new-user notice. Each run ends after both
// banners with an account of what happened; headless, the account carries the top row's
// frames as text lines.
#pragma once

#include "apps/rizor/options/command_line.h"

namespace rizor {

// The exit status (see exit_status.h): the worst of the two runs'.
int run_demo(const DemoArguments& arguments);

} // namespace rizor
