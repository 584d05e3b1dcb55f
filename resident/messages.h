// The nine user-facing texts, identical in both programs, and printing them through DOS.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace resident {

struct CommonState;

constexpr std::uint8_t MSG_CENTER_PROBLEM = 0;
constexpr std::uint8_t MSG_NO_MEMORY = 1;
constexpr std::uint8_t MSG_DOS_VERSION = 2;
constexpr std::uint8_t MSG_DIRECT_SHRWATCH = 3;
constexpr std::uint8_t MSG_INCOMPATIBLE = 4;
constexpr std::uint8_t MSG_DRIVER_MISSING = 5;
constexpr std::uint8_t MSG_CENTER_NOT_FOUND = 6;
constexpr std::uint8_t MSG_DIRECT_TLKWATCH = 7;
constexpr std::uint8_t MSG_ACTIVE = 8;
constexpr std::uint8_t MESSAGE_COUNT = 9;

// The texts as built into the program. Each ends with one blank; none holds a line end or a
// "$", since DOS function 09h stops at the first "$".
inline constexpr const char* MESSAGE_TEXTS[MESSAGE_COUNT] = {
    "* * * You cannot receive Alerts because of a Dedozov Urezad problem * * * ",
    "Unable to load RIZOR because of insufficient memory ",
    "DOS Version 3.0 or later required to run RIZOR ",
    "Run RIZOR; do not run SHRWATCH directly ",
    "You are running incompatible RIZOR and Kelvo Dedozov Urezad versions ",
    "Your network adaptor software driver is missing or incomplete ",
    "Dedozov Urezad not found ",
    "Run RIZOR; do not run TLKWATCH directly ",
    "RIZOR is now active ",
};

// All nine texts with their NULs, packed one after the other as the program's initialised data:
// where text `index` starts. Worked out only when the program is built, so that finding a text
// at run time reads a small table and not the texts the table is built from; only start-up,
// which makes the program's copy, reads those.
consteval std::uint16_t message_storage_offset(std::uint8_t index) {
    std::uint16_t offset = 0;
    for (std::uint8_t i = 0; i < index; ++i) {
        const char* text = MESSAGE_TEXTS[i];
        while (*text++ != '\0')
            ++offset;
        ++offset; // its NUL
    }
    return offset;
}
constexpr std::uint16_t MESSAGE_STORAGE_BYTES = message_storage_offset(MESSAGE_COUNT);

struct MessageStorageOffsets {
    std::uint16_t of[MESSAGE_COUNT];
};
consteval MessageStorageOffsets message_storage_offsets() {
    MessageStorageOffsets offsets{};
    for (std::uint8_t i = 0; i < MESSAGE_COUNT; ++i)
        offsets.of[i] = message_storage_offset(i);
    return offsets;
}
inline constexpr MessageStorageOffsets MESSAGE_STORAGE_OFFSETS = message_storage_offsets();

// The program's own (writable) copy of a table text, NUL-terminated. An index outside 0..8
// gives an empty text.
const char* message_text(const CommonState& s, std::uint8_t index);

// Writes the table text to standard output without a line end. An index outside 0..8 prints
// nothing.
void print_message(pc::Platform& p, CommonState& s, std::uint8_t index);

// Hands a "$"-terminated text in the program's data segment to DOS function 09h. The registers
// it changes are saved and restored.
void display_string(pc::Platform& p, CommonState& s, const char* text);

} // namespace resident
