// Ctrl-C (SIGINT) and SIGTERM noted rather than fatal, so that a command ends as it should: a
// registered name removed, a capture written out. The signal interrupts the station's wait,
// which then looks at the note.
#pragma once

namespace tool {

// Installs the handlers, without restarting interrupted waits.
void catch_interrupts();
bool interrupted();

} // namespace tool
