// DOS's clock: the date is DOS's own, set at boot and moved on when the BIOS reports that its
// tick count rolled over at midnight; the time of day is the BIOS tick count, read as DOS's
// clock device reads it.
#pragma once

#include "machine/memory.h"

#include <cstdint>

namespace dos {

struct DosDate {
    std::uint16_t year = 1991;
    std::uint8_t month = 6;
    std::uint8_t day = 3;
};

struct DosTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t hundredths = 0;
};

class Clock {
public:
    // Reads the BIOS data area of `memory`, and takes its midnight flag.
    Clock(machine::Memory& memory, const DosDate& start_date);

    void set_date(const DosDate& date);
    DosDate date();
    // 0 for Sunday, as function 2Ah gives it in AL.
    std::uint8_t day_of_week();
    DosTime time();

private:
    void follow_midnight();

    machine::Memory& memory_;
    std::int64_t day_number_ = 0; // days since 1 January 1980
};

} // namespace dos
