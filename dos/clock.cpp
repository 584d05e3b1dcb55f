#include "dos/clock.h"

#include "machine/bios_data_area.h"
#include "machine/machine.h"
#include "machine/pit.h"

namespace dos {

namespace {

// Days from 1 January 1980 (DOS's epoch) and back, in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

const std::int64_t EPOCH_1980 = days_from_civil(1980, 1, 1);

DosDate civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned mp = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
    return DosDate{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                   static_cast<std::uint8_t>(day)};
}

constexpr std::uint8_t TUESDAY = 2; // 1 January 1980

} // namespace

Clock::Clock(machine::Memory& memory, const DosDate& start_date) : memory_(memory) {
    set_date(start_date);
}

void Clock::set_date(const DosDate& date) {
    day_number_ = days_from_civil(date.year, date.month, date.day) - EPOCH_1980;
}

DosDate Clock::date() {
    follow_midnight();
    return civil_from_days(day_number_ + EPOCH_1980);
}

std::uint8_t Clock::day_of_week() {
    follow_midnight();
    return static_cast<std::uint8_t>((day_number_ % 7 + 7 + TUESDAY) % 7);
}

DosTime Clock::time() {
    follow_midnight();
    const std::uint64_t ticks = memory_.read32(machine::bda::at(machine::bda::TICK_COUNT));
    const std::uint64_t hundredths =
        ticks * machine::Machine::TICK_CYCLES * 100 / machine::PIT_INPUT_HZ;
    const std::uint64_t seconds = hundredths / 100;
    return DosTime{static_cast<std::uint8_t>(seconds / 3600 % 24),
                   static_cast<std::uint8_t>(seconds / 60 % 60),
                   static_cast<std::uint8_t>(seconds % 60),
                   static_cast<std::uint8_t>(hundredths % 100)};
}

void Clock::follow_midnight() {
    // The BIOS sets its flag when the tick count rolls over; whoever reads the clock first
    // takes the flag and moves the date on, as DOS's clock driver does. Two midnights
    // without a clock read in between count as one, as on a PC.
    if (memory_.read8(machine::bda::at(machine::bda::MIDNIGHT_FLAG)) != 0) {
        memory_.write8(machine::bda::at(machine::bda::MIDNIGHT_FLAG), 0);
        ++day_number_;
    }
}

} // namespace dos
