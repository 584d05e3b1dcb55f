#include "tlkwatch/unload.h"

#include "tlkwatch/driver_access.h"
#include "tlkwatch/packets.h"
#include "tlkwatch/state.h"

namespace tlkwatch {

namespace {

constexpr std::uint16_t STOPPED = 0;
constexpr std::uint16_t FAILED = 1;

// Stops what the driver would call into; FAILED when something of it still runs.
std::uint16_t release_driver(pc::Platform& p, TlkData& d) {
    // While the driver holds the lookup block it will call relookup_complete, which must not
    // find the memory freed: refused, with nothing sent or closed, for the launcher to try
    // again once the lookup has ended.
    if (d.lookup_outstanding != 0)
        return FAILED;
    // A socket the driver has already let go is neither reset nor closed again: its number
    // may be another program's by now.
    if (d.socket_released == 0) {
        send_reset(p, d);
        if (close_socket(p, d) != 0)
            return FAILED; // the timer keeps running: the program must stay
    }
    // Cleared first: were the cancel refused, a tick still due would find nothing to call.
    d.timer_block.head.completion = FarPointer{0, 0};
    return cancel_timer(p, d) < 0 ? FAILED : STOPPED;
}

} // namespace

pc::Return tlk_unload(pc::Platform& p) {
    // No timer completion or listener may run between the steps: each would find the program
    // half stopped.
    p.disable_interrupts();
    enter_data_segment(p);
    const std::uint16_t result = release_driver(p, tlk_data(p, p.registers().ds));
    leave_data_segment(p);
    p.enable_interrupts();
    p.registers().ax = result;
    return pc::Return::far_return;
}

} // namespace tlkwatch
