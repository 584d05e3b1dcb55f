// The system BIOS: the vector table and data area as found after POST, the timer interrupt
// handler (tick count, midnight roll-over, INT 1Ch, end of interrupt) and the keyboard service
// (INT 16h) over a queue of keys that arrive as events.
#pragma once

#include "machine/machine.h"

#include <cstdint>
#include <deque>

namespace machine {

struct TimeOfDay {
    std::uint8_t hours = 8, minutes = 0, seconds = 0;
    std::uint32_t seconds_since_midnight() const { return hours * 3600u + minutes * 60u + seconds; }
};

class Bios {
public:
    // Fills the vector table (every vector on an IRET, the BIOS's own services on theirs) and
    // the data area; the tick count starts from the time of day.
    Bios(Machine& machine, TimeOfDay start);

    // A key typed by the user: ASCII code and scan code, queued for INT 16h.
    void type_key(std::uint8_t ascii, std::uint8_t scan = 0);
    bool key_waiting() const { return !keys_.empty(); }

    static std::uint32_t ticks_for(TimeOfDay time);

private:
    pc::Return timer_interrupt();
    pc::Return keyboard_service();

    Machine& machine_;
    std::deque<std::uint16_t> keys_;
};

} // namespace machine
