#include "tlkwatch/unload.h"

#include "tlkwatch/driver_access.h"
#include "tlkwatch/packets.h"
#include "tlkwatch/state.h"

namespace tlkwatch {

namespace {

constexpr std::uint16_t STOPPED = 0;
constexpr std::uint16_t FAILED = 1;

} // namespace

pc::Return tlk_unload(pc::Platform& p) {
    // No timer completion or listener may run between the steps: each would find the program
    // half stopped.
    p.disable_interrupts();
    enter_data_segment(p);
    TlkData& d = tlk_data(p, p.registers().ds);
    send_reset(p, d);
    std::uint16_t result = STOPPED;
    if (close_socket(p, d) != 0) {
        result = FAILED;
    } else {
        // Cleared first: were the cancel refused, a tick still due would find nothing to call.
        d.timer_block.head.completion = FarPointer{0, 0};
        if (cancel_timer(p, d) < 0)
            result = FAILED;
    }
    leave_data_segment(p);
    p.enable_interrupts();
    p.registers().ax = result;
    return pc::Return::far_return;
}

} // namespace tlkwatch
