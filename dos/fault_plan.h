// Faults a test plans for DOS to meet: an error code on the next opens, and a critical error
// (drive not ready) on the next file calls that reach a drive. DOS asks the plan at the point
// a real fault would strike, and each answer uses up one of the planned faults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace dos {

class FaultPlan {
public:
    // The next `count` opens fail with `error_code`; a later plan replaces this one.
    void fail_opens(std::uint16_t error_code, std::uint32_t count = 1);
    // The next `count` file calls that reach `drive` (a letter, either case) meet a critical
    // error; anything but a letter plans nothing.
    void fail_drive(char drive, std::uint32_t count = 1);

    // The error an open meets now, if one is planned.
    std::optional<std::uint16_t> take_open_error();
    // Whether a file call reaching `drive` meets a critical error now.
    bool take_drive_error(char drive);

private:
    static std::optional<std::size_t> drive_index(char drive);

    std::uint16_t open_error_code_ = 0;
    std::uint32_t open_errors_left_ = 0;
    std::array<std::uint32_t, 26> drive_errors_left_{};
};

} // namespace dos
