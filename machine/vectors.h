// The interrupt vectors that the BIOS and DOS stand-ins serve or issue, by number.
#pragma once

#include <cstdint>

namespace machine::vectors {

constexpr std::uint8_t TIMER = 0x08;      // IRQ0
constexpr std::uint8_t DISK = 0x13;       // disk BIOS
constexpr std::uint8_t KEYBOARD = 0x16;   // keyboard BIOS
constexpr std::uint8_t CTRL_BREAK = 0x1B; // the keyboard BIOS's Ctrl-Break hook
constexpr std::uint8_t USER_TIMER = 0x1C; // called by the BIOS timer handler
constexpr std::uint8_t TERMINATE = 0x20;
constexpr std::uint8_t DOS = 0x21;
constexpr std::uint8_t TERMINATE_ADDRESS = 0x22;
constexpr std::uint8_t BREAK = 0x23;    // Ctrl-C and Ctrl-Break, from DOS
constexpr std::uint8_t CRITICAL = 0x24; // critical errors, from DOS
constexpr std::uint8_t IDLE = 0x28;     // DOS waits for a key

} // namespace machine::vectors
