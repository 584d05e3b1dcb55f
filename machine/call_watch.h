// Sees the software interrupts that code raises and the far calls it makes, as a debugger's
// breakpoints on INT and CALL FAR would: right before the routine runs and right after it
// has returned, with the registers as they stand then. A call that a machine halt unwinds
// is not seen returning.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace machine {

class CallWatch {
public:
    virtual void interrupt_entered(std::uint8_t vector) = 0;
    virtual void interrupt_returned(std::uint8_t vector) = 0;
    // `caller_cs`: the code segment of the code that makes the call.
    virtual void far_call_entered(pc::FarAddress routine, std::uint16_t caller_cs) = 0;
    virtual void far_call_returned(pc::FarAddress routine, std::uint16_t caller_cs) = 0;

protected:
    ~CallWatch() = default;
};

} // namespace machine
