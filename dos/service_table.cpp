// The INT 21h functions DOS serves, one row each: the function, the member that serves it,
// what kind of call it is, and its name. A function without a row is one DOS does not have.
#include "dos/dos.h"

#include "dos/errors.h"

#include <array>

namespace dos {

namespace {

// Below this the functions are the CP/M-era ones that never reported errors in the carry.
constexpr std::uint8_t FIRST_CARRY_FUNCTION = 0x2F;

constexpr ServiceKind QUICK = ServiceKind::quick;
constexpr ServiceKind FILE = ServiceKind::file_call;
constexpr ServiceKind CONSOLE = ServiceKind::console_stack;
constexpr ServiceKind BREAK = ServiceKind::looks_for_break;
constexpr ServiceKind CRITICAL = ServiceKind::in_critical_error;
constexpr ServiceKind PLAIN = ServiceKind::none;

} // namespace

// In the order of the functions, each at most once (the test of the table holds it to that).
// DOS's AUX, printer and delete functions are not served, but keep their kinds: a program
// that calls one is checked and charged as DOS would.
constexpr Service Dos::SERVICES[] = {
    {0x00, &Dos::end_cp_m_style, CONSOLE, "terminate the program (CP/M style)"},
    {0x01, &Dos::read_with_echo, CONSOLE | BREAK | CRITICAL, "read the keyboard with echo"},
    {0x02, &Dos::display_character, CONSOLE | BREAK | CRITICAL, "display a character"},
    {0x03, &Dos::unknown_function, CONSOLE | BREAK | CRITICAL, "AUX input (not served)"},
    {0x04, &Dos::unknown_function, CONSOLE | BREAK | CRITICAL, "AUX output (not served)"},
    {0x05, &Dos::unknown_function, CONSOLE | BREAK | CRITICAL, "printer output (not served)"},
    {0x06, &Dos::direct_console_io, CONSOLE | CRITICAL, "direct console input and output"},
    {0x07, &Dos::raw_input, CONSOLE | CRITICAL, "raw keyboard input, no echo, no Ctrl-C"},
    {0x08, &Dos::input_without_echo, CONSOLE | BREAK | CRITICAL, "keyboard input without echo"},
    {0x09, &Dos::display_string, CONSOLE | BREAK | CRITICAL, "display a string ended by \"$\""},
    {0x0A, &Dos::buffered_input, CONSOLE | BREAK | CRITICAL, "buffered keyboard input"},
    {0x0B, &Dos::input_status, CONSOLE | BREAK | CRITICAL, "keyboard status"},
    {0x0C, &Dos::flush_and_read, CONSOLE | BREAK | CRITICAL,
     "flush the keyboard buffer, then read"},
    {0x0E, &Dos::select_drive, PLAIN, "select the current drive"},
    {0x19, &Dos::current_drive, PLAIN, "get the current drive"},
    {0x1A, &Dos::set_dta, PLAIN, "set the disk transfer address"},
    {0x25, &Dos::set_vector, PLAIN, "set an interrupt vector"},
    {0x2A, &Dos::get_date, PLAIN, "get the date"},
    {0x2C, &Dos::get_time, PLAIN, "get the time"},
    {0x2F, &Dos::get_dta, PLAIN, "get the disk transfer address"},
    {0x30, &Dos::get_version, CRITICAL, "get the DOS version"},
    {0x31, &Dos::keep_resident, PLAIN, "terminate and stay resident"},
    {0x33, &Dos::break_flag, QUICK, "get or set the BREAK setting"},
    {0x34, &Dos::indos_address, PLAIN, "address of the InDOS byte"},
    {0x35, &Dos::get_vector, PLAIN, "get an interrupt vector"},
    {0x3D, &Dos::open_file, FILE, "open a file"},
    {0x3E, &Dos::close_file, FILE, "close a handle"},
    {0x3F, &Dos::read_file, FILE, "read from a handle"},
    {0x40, &Dos::write_file, FILE, "write to a handle"},
    {0x41, &Dos::unknown_function, FILE, "delete a file (not served)"},
    {0x42, &Dos::seek_file, FILE, "move a handle's file pointer"},
    {0x48, &Dos::allocate_memory, PLAIN, "allocate memory"},
    {0x49, &Dos::free_memory, PLAIN, "free memory"},
    {0x4A, &Dos::resize_memory, PLAIN, "resize a memory block"},
    {0x4C, &Dos::end_with_code, PLAIN, "terminate with an exit code"},
    {0x4D, &Dos::return_code, PLAIN, "get the exit code of the last program"},
    {0x50, &Dos::set_psp, QUICK, "set the current PSP"},
    {0x51, &Dos::get_psp, QUICK, "get the current PSP"},
    {0x52, &Dos::list_of_lists, PLAIN, "the list of lists"},
    {0x59, &Dos::extended_error, CRITICAL, "get the extended error"},
    {0x62, &Dos::get_psp, QUICK, "get the current PSP (the documented name from DOS 3.0 on)"},
};

// A function DOS does not have. The old CP/M-range functions answer AL = 0 with the carry
// clear, as DOS 3.x does; the handle-era ones fail with error 1.
constexpr Service Dos::UNKNOWN_SERVICE{0x00, &Dos::unknown_function, PLAIN,
                                       "a function DOS does not have"};

constexpr std::array<const Service*, 256> Dos::SERVICE_BY_FUNCTION = [] {
    std::array<const Service*, 256> index{};
    index.fill(&UNKNOWN_SERVICE);
    int previous = -1;
    for (const Service& row : SERVICES) {
        // Rows out of order or twice over stop the build here.
        if (row.function <= previous)
            throw "the service table's rows must be in the order of their functions";
        previous = row.function;
        index[row.function] = &row;
    }
    return index;
}();

std::span<const Service> Dos::services() {
    return SERVICES;
}

void Dos::unknown_function(DosCall& call) {
    if (call.function < FIRST_CARRY_FUNCTION) {
        call.out.set_al(0);
        last_error_ = extended_error_for(error::INVALID_FUNCTION);
    } else {
        fail(call, error::INVALID_FUNCTION);
    }
}

} // namespace dos
