// Puts a script's actions on the virtual PC's clock, each done at its time by the part of the
// system it stands for (see script.h): the mail center, the launcher, DOS's fault injection, a
// later resident program and the keyboard act as device events, outside whatever the PC is
// doing; busy DOS and disk, unloading and quitting are done by the foreground program when it
// gets control. As each line runs, {"ev":"script","line":N,"action":...,"text":...} goes to the
// trace, with "error" when it could not be done (the run goes on).
#pragma once

#include "apps/rizor/script/script.h"
#include "apps/rizor/session/session.h"
#include "wire/result.h"

#include <optional>
#include <string>

namespace rizor {

// Fails with the first line that needs what this run lacks (a mail or notice needs a mailbox
// store, a network action TLKWATCH's network or server), as "line N: why".
wire::Result<void, std::string> script_can_run(const Script& script, const Session& session);

void play_script(const Script& script, Session& session);

} // namespace rizor
