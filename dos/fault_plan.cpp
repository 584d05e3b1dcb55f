#include "dos/fault_plan.h"

namespace dos {

void FaultPlan::fail_opens(std::uint16_t error_code, std::uint32_t count) {
    open_error_code_ = error_code;
    open_errors_left_ = count;
}

void FaultPlan::fail_drive(char drive, std::uint32_t count) {
    if (const auto index = drive_index(drive))
        drive_errors_left_[*index] = count;
}

std::optional<std::uint16_t> FaultPlan::take_open_error() {
    if (open_errors_left_ == 0)
        return std::nullopt;
    --open_errors_left_;
    return open_error_code_;
}

bool FaultPlan::take_drive_error(char drive) {
    const auto index = drive_index(drive);
    if (!index || drive_errors_left_[*index] == 0)
        return false;
    --drive_errors_left_[*index];
    return true;
}

std::optional<std::size_t> FaultPlan::drive_index(char drive) {
    if (drive >= 'a' && drive <= 'z')
        return static_cast<std::size_t>(drive - 'a');
    if (drive >= 'A' && drive <= 'Z')
        return static_cast<std::size_t>(drive - 'A');
    return std::nullopt;
}

} // namespace dos
