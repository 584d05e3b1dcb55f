// Addresses in the BIOS data area (segment 0x40) and the BIOS's own code segment.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace machine::bda {

constexpr std::uint16_t SEGMENT = 0x0040;
constexpr pc::FarAddress at(std::uint16_t offset) {
    return pc::FarAddress{SEGMENT, offset};
}

constexpr std::uint16_t EQUIPMENT = 0x10;        // word
constexpr std::uint16_t MEMORY_KIB = 0x13;       // word
constexpr std::uint16_t VIDEO_MODE = 0x49;       // byte
constexpr std::uint16_t COLUMNS = 0x4A;          // word
constexpr std::uint16_t PAGE_LENGTH = 0x4C;      // word, bytes per display page
constexpr std::uint16_t PAGE_START = 0x4E;       // word, offset of the active page
constexpr std::uint16_t CURSOR_POSITIONS = 0x50; // 8 words
constexpr std::uint16_t ACTIVE_PAGE = 0x62;      // byte
constexpr std::uint16_t CRTC_PORT = 0x63;        // word, 0x3D4 colour or 0x3B4 monochrome
constexpr std::uint16_t TICK_COUNT = 0x6C;       // dword, ticks since midnight
constexpr std::uint16_t MIDNIGHT_FLAG = 0x70;    // byte, set when the count rolls over
constexpr std::uint16_t EGA_INFO = 0x87;         // byte, bit 3 set: EGA/VGA not the active display

// The count goes back to 0 when it reaches this many ticks (24 hours).
constexpr std::uint32_t TICKS_PER_DAY = 0x1800B0;

} // namespace machine::bda

namespace machine::bios {

constexpr std::uint16_t SEGMENT = 0xF000;
constexpr pc::FarAddress TIMER_HANDLER{SEGMENT, 0xFEA5};
constexpr pc::FarAddress DUMMY_IRET{SEGMENT, 0xFF53};
constexpr pc::FarAddress VIDEO_SERVICE{SEGMENT, 0xF065};
constexpr pc::FarAddress DISK_SERVICE{SEGMENT, 0xEC59};
constexpr pc::FarAddress KEYBOARD_SERVICE{SEGMENT, 0xE82E};

} // namespace machine::bios
