// LTDRIVER's command line: LTDRIVER [/COM:1|2] [/INT:n], numbers decimal or 0x-hex (as
// RIZOR.COM reads its own), options in either case; COM1 and INT 5Ch when left out. The
// driver's vector must lie in 0x40..0xFF, above the BIOS's and DOS's own.
#pragma once

#include <cstdint>

namespace ltdriver {

constexpr std::uint8_t DEFAULT_VECTOR = 0x5C;
constexpr std::uint8_t LOWEST_VECTOR = 0x40;

enum class CommandLineError : std::uint8_t {
    none,
    unknown_option, // not /COM: or /INT:, or text that is no option
    bad_port,       // not 1 or 2
    bad_vector,     // not a number in 0x40..0xFF
};

struct DriverOptions {
    std::uint8_t com = 1;
    std::uint8_t vector = DEFAULT_VECTOR;
    CommandLineError error = CommandLineError::none;
};

// Reads the command tail as DOS gives it at PSP 0x80: a length byte, then the text.
DriverOptions read_command_line(const std::uint8_t* tail);

} // namespace ltdriver
