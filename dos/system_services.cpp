// Vectors, the transfer address, the version, the BREAK setting, InDOS, PSPs, drives, the list
// of lists and the extended error.
#include "dos/dos.h"

#include "dos/layout.h"

namespace dos {

namespace {
// LASTDRIVE=Z, as a PC with a network redirector is set up.
constexpr std::uint8_t LOGICAL_DRIVES = 26;
constexpr std::uint8_t OEM_NUMBER = 0xFF;
constexpr std::uint8_t BOOT_DRIVE = 3; // C:, counted from 1
} // namespace

void Dos::select_drive(DosCall& call) {
    const auto drive = static_cast<std::uint8_t>(call.in.dx);
    // A drive that is not there leaves the current one as it is; DOS reports nothing.
    if (drive < LOGICAL_DRIVES && drives_.mounted(static_cast<char>('A' + drive)))
        current_drive_ = static_cast<char>('A' + drive);
    call.out.set_al(LOGICAL_DRIVES);
}

void Dos::current_drive(DosCall& call) {
    call.out.set_al(static_cast<std::uint8_t>(current_drive_ - 'A'));
}

void Dos::set_dta(DosCall& call) {
    dta_ = pc::FarAddress{call.in.ds, call.in.dx};
}

void Dos::get_dta(DosCall& call) {
    call.out.es = dta_.segment;
    call.out.bx = dta_.offset;
}

void Dos::set_vector(DosCall& call) {
    // DOS writes both words with interrupts disabled, so no interrupt ever goes through a
    // half-written vector; a host-side store of both words is just as whole.
    machine_.set_vector(call.in.al(), pc::FarAddress{call.in.ds, call.in.dx});
    call.note("vector", call.in.al());
}

void Dos::get_vector(DosCall& call) {
    const pc::FarAddress handler = machine_.vector(call.in.al());
    call.out.es = handler.segment;
    call.out.bx = handler.offset;
    call.note("vector", call.in.al());
}

void Dos::get_version(DosCall& call) {
    call.out.ax = static_cast<std::uint16_t>((version_minor_ << 8) | version_major_);
    call.out.bx = static_cast<std::uint16_t>(OEM_NUMBER << 8);
    call.out.cx = 0;
}

void Dos::break_flag(DosCall& call) {
    switch (call.in.al()) {
    case 0x00: // get
        call.out.dx =
            static_cast<std::uint16_t>((call.in.dx & 0xFF00) | (console_.break_checking() ? 1 : 0));
        break;
    case 0x01: // set
        console_.set_break_checking((call.in.dx & 0xFF) != 0);
        break;
    case 0x05: // boot drive
        call.out.dx = static_cast<std::uint16_t>((call.in.dx & 0xFF00) | BOOT_DRIVE);
        break;
    default:
        // An unknown subfunction answers AL = FFh; this function never sets the carry.
        call.out.set_al(0xFF);
        break;
    }
}

void Dos::indos_address(DosCall& call) {
    call.out.es = layout::INDOS_BYTE.segment;
    call.out.bx = layout::INDOS_BYTE.offset;
}

void Dos::set_psp(DosCall& call) {
    programs_.set_current_psp(call.in.bx);
}

void Dos::get_psp(DosCall& call) {
    call.out.bx = programs_.current_psp();
}

void Dos::list_of_lists(DosCall& call) {
    call.out.es = layout::LIST_OF_LISTS.segment;
    call.out.bx = layout::LIST_OF_LISTS.offset;
}

void Dos::extended_error(DosCall& call) {
    call.out.ax = last_error_.code;
    call.out.bx = static_cast<std::uint16_t>((last_error_.error_class << 8) | last_error_.action);
    call.out.cx = static_cast<std::uint16_t>((last_error_.locus << 8) | (call.in.cx & 0xFF));
}

} // namespace dos
