// One look at the mailbox files: decides whether a mail or a new-user notice is new since the
// previous poll and hands its text to the banner; a failure that repeats is shown once.
#pragma once

#include "pc/platform.h"
#include "shrwatch/state.h"

namespace shrwatch {

void init_poll_state(PollState& poll);
void poll_mailbox(pc::Platform& p, ShrData& d);

} // namespace shrwatch
