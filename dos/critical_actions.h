// What DOS offers an INT 24h handler for a critical error, by the call that met it and the
// DOS version: the area of the disk in AH's bits 1-2 and, from DOS 3.0, the answers allowed in
// bits 3-5. The table is in critical_actions.cpp (and in the README).
#pragma once

#include <cstdint>

namespace dos {

struct CriticalActions {
    std::uint8_t area_bits = 0; // AH bits 1-2: 0 DOS area, 2 FAT, 4 directory, 6 data area
    // Whether the version tells the handler what it may answer (DOS 3.0 and later): the
    // bits below go into AH, and a disallowed answer is turned into another.
    bool told = false;
    bool fail = true;
    bool retry = true;
    bool ignore = true;
};

CriticalActions critical_actions(std::uint8_t function, std::uint8_t major, std::uint8_t minor,
                                 bool network_drive);

// The answer DOS acts on for a handler's `answer` (0 ignore, 1 retry, 2 abort, 3 fail): from
// DOS 3.0 a disallowed Ignore or Retry is turned into Fail, and a disallowed Fail into Abort.
std::uint8_t answer_taken(std::uint8_t answer, const CriticalActions& actions);

// AH's bits for the allowed answers.
constexpr std::uint8_t ALLOW_FAIL = 0x08;
constexpr std::uint8_t ALLOW_RETRY = 0x10;
constexpr std::uint8_t ALLOW_IGNORE = 0x20;

} // namespace dos
