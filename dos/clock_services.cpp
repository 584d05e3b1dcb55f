// The date and the time, from DOS's Clock.
#include "dos/dos.h"

namespace dos {

void Dos::get_date(DosCall& call) {
    const DosDate today = clock_.date();
    call.out.cx = today.year;
    call.out.dx = static_cast<std::uint16_t>((today.month << 8) | today.day);
    call.out.set_al(clock_.day_of_week());
}

void Dos::get_time(DosCall& call) {
    const DosTime now = clock_.time();
    call.out.cx = static_cast<std::uint16_t>((now.hour << 8) | now.minute);
    call.out.dx = static_cast<std::uint16_t>((now.second << 8) | now.hundredths);
}

} // namespace dos
