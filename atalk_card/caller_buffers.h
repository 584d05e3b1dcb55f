// What a driver command lets the driver write into its caller's memory: the fields of the
// parameter block that the command answers in, and the buffer that the block names (address
// and length); and what the listener's answer names for a datagram. A driver, the stand-in
// or a resident one, writes nowhere else in a program's memory. The one table of the
// commands is in caller_buffers.cpp.
#pragma once

#include "machine/memory.h"
#include "pc/platform.h"

#include <cstdint>
#include <string>

namespace atalk_card {

class CallerBuffers {
public:
    // What `command` issued with `block` names, read from the block as it stands.
    // `caller_cs` is the code segment of the call's caller, whose memory they are.
    static CallerBuffers of_command(const machine::Memory& memory, pc::FarAddress block,
                                    std::uint16_t command, std::uint16_t caller_cs);
    // The buffer and its length that a listener's first phase hands back (DS:BX, CX), the
    // listener's code being in `listener_cs`.
    static CallerBuffers of_listener_answer(pc::FarAddress buffer, std::uint16_t room,
                                            std::uint16_t listener_cs);
    std::uint16_t caller_cs() const { return caller_cs_; }

    // Whether the `bytes` from `at` lie inside one of the named stretches.
    bool holds(pc::FarAddress at, std::uint16_t bytes) const;
    // What they are, for a report (made only then: a command is served in host nanoseconds).
    std::string what() const;

private:
    struct Stretch {
        pc::FarAddress at;
        std::uint32_t bytes = 0;
    };
    void add(pc::FarAddress at, std::uint32_t bytes);
    static constexpr int MAX_STRETCHES = 3;
    Stretch stretches_[MAX_STRETCHES];
    int count_ = 0;
    std::uint16_t caller_cs_ = 0;
    std::uint16_t command_ = 0;
    bool listener_answer_ = false;
};

} // namespace atalk_card
