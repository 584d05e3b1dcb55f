// DOS's error numbers, and what function 59h tells about each: the class, the suggested action
// and the locus, as DOS 3.x reports them.
#pragma once

#include <cstdint>

namespace dos {

namespace error {
constexpr std::uint16_t NONE = 0;
constexpr std::uint16_t INVALID_FUNCTION = 1;
constexpr std::uint16_t FILE_NOT_FOUND = 2;
constexpr std::uint16_t PATH_NOT_FOUND = 3;
constexpr std::uint16_t TOO_MANY_OPEN_FILES = 4;
constexpr std::uint16_t ACCESS_DENIED = 5;
constexpr std::uint16_t INVALID_HANDLE = 6;
constexpr std::uint16_t ARENA_TRASHED = 7;
constexpr std::uint16_t INSUFFICIENT_MEMORY = 8;
constexpr std::uint16_t INVALID_BLOCK = 9;
constexpr std::uint16_t BAD_FORMAT = 11;
constexpr std::uint16_t INVALID_ACCESS = 12;
constexpr std::uint16_t INVALID_DATA = 13;
constexpr std::uint16_t INVALID_DRIVE = 15;
// Critical errors (INT 24h codes 0..12) are reported as 19 + the code.
constexpr std::uint16_t FIRST_CRITICAL = 19;
constexpr std::uint16_t FAIL_ON_INT24 = 83;
} // namespace error

// The codes an INT 24h handler finds in the low byte of DI.
namespace critical {
constexpr std::uint8_t WRITE_PROTECTED = 0x00;
constexpr std::uint8_t DRIVE_NOT_READY = 0x02;
constexpr std::uint8_t SECTOR_NOT_FOUND = 0x08;
constexpr std::uint8_t GENERAL_FAILURE = 0x0C;
} // namespace critical

struct ExtendedError {
    std::uint16_t code = error::NONE;
    std::uint8_t error_class = 0; // BH
    std::uint8_t action = 0;      // BL
    std::uint8_t locus = 0;       // CH
};

ExtendedError extended_error_for(std::uint16_t code);

} // namespace dos
