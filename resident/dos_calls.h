// The DOS services the watchers use, each one INT 21h with its registers. They clobber the
// registers they load, as a C library's DOS wrappers do; the routines that must hand the
// interrupted program its registers back save them around these calls.
#pragma once

#include "pc/platform.h"

#include <cstdint>

namespace resident {

// DOS error numbers the watcher tells apart.
constexpr std::uint16_t DOS_INVALID_DATA = 13;

struct DosVersion {
    std::uint8_t major;
    std::uint8_t minor;
};

DosVersion dos_version(pc::Platform& p);
pc::FarAddress dos_get_vector(pc::Platform& p, std::uint8_t number);
void dos_set_vector(pc::Platform& p, std::uint8_t number, pc::FarAddress handler);
pc::FarAddress dos_get_dta(pc::Platform& p);
void dos_set_dta(pc::Platform& p, pc::FarAddress dta);
pc::FarAddress dos_indos_address(pc::Platform& p);
std::uint16_t dos_get_psp(pc::Platform& p);
void dos_set_psp(pc::Platform& p, std::uint16_t psp);

// File services: 0 on success, else the DOS error number. `data_segment` is the segment of the
// caller's own buffers, given as near pointers.
std::uint16_t dos_open(pc::Platform& p, std::uint16_t data_segment, const char* path,
                       std::uint8_t mode, std::uint16_t& handle);
std::uint16_t dos_read(pc::Platform& p, std::uint16_t data_segment, std::uint16_t handle,
                       void* buffer, std::uint16_t count, std::uint16_t& bytes_read);
std::uint16_t dos_seek(pc::Platform& p, std::uint16_t handle, std::uint32_t offset);
void dos_close(pc::Platform& p, std::uint16_t handle);

// Memory block services.
std::uint16_t dos_resize_block(pc::Platform& p, std::uint16_t block, std::uint16_t paragraphs);
void dos_keep_resident(pc::Platform& p, std::uint16_t paragraphs, std::uint8_t exit_code);
void dos_terminate(pc::Platform& p, std::uint8_t exit_code);

// The DOS clock: the date (year 1980..2099, month, day) and the time of day.
struct DosDateTime {
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
};
DosDateTime dos_date_time(pc::Platform& p);

// A handler for Ctrl-Break (INT 23h) that returns at once: the program is not to be ended.
pc::Return ignore_break(pc::Platform& p);

} // namespace resident
