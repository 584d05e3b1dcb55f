// Stopping TLKWATCH's network activity before the launcher gives its memory back.
#pragma once

#include "pc/platform.h"

namespace tlkwatch {

// Far routine, called through the launch block's unload hook: AX = 0 when the socket is closed
// and the timer cancelled, so that the driver will not call into the program again; 1 when
// the socket could not be closed (the timer then keeps running), the cancel was refused, or
// the driver still holds the asynchronous lookup (nothing is then changed).
pc::Return tlk_unload(pc::Platform& p);

} // namespace tlkwatch
