// One INT 21h call as the services see it: the caller's registers, the registers to hand back,
// and whether it failed. A service reads `in`, writes its results into `out`, and fails
// through Dos::fail so that the carry, AX and the extended error agree.
#pragma once

#include "machine/trace.h"
#include "pc/platform.h"

#include <cstdint>

namespace dos {

struct DosCall {
    std::uint8_t function = 0;
    pc::Registers in;
    pc::Registers out;
    // The FLAGS the caller's INT pushed: they go back with CF (and for some functions ZF)
    // changed.
    std::uint16_t caller_flags = 0;
    // The caller's code segment: whose memory a buffer it hands over must be.
    std::uint16_t caller_cs = 0;
    // The PSP current when the call was made (50h changes it).
    std::uint16_t caller_psp = 0;
    bool failed = false;
    // When calls are traced, services add what they were given and found here.
    bool tracing = false;
    machine::Trace::Json detail = machine::Trace::Json::object();

    void set_zero_flag(bool set) {
        caller_flags = static_cast<std::uint16_t>(set ? caller_flags | pc::FLAG_ZERO
                                                      : caller_flags & ~pc::FLAG_ZERO);
    }
    template <class Value> void note(const char* key, const Value& value) {
        if (tracing)
            detail[key] = value;
    }
};

} // namespace dos
