#include "machine/disk_bios.h"

#include "machine/bios_data_area.h"
#include "machine/vectors.h"

namespace machine {

namespace {

// Counts the call as in progress for as long as it runs, also when a machine halt unwinds it.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

bool transfers_data(std::uint8_t function) {
    return function >= 0x02 && function <= 0x04;
}

} // namespace

DiskBios::DiskBios(Machine& machine) : machine_(machine) {
    machine.bind_host(
        bios::DISK_SERVICE, [this] { return disk_service(); }, "BIOS");
    machine.set_vector(vectors::DISK, bios::DISK_SERVICE);
}

pc::Return DiskBios::disk_service() {
    DepthGuard guard(depth_);
    ++calls_;
    pc::Registers& r = machine_.registers();
    const std::uint8_t function = r.ah();
    // The flags that the INT pushed go back to the caller with CF telling the outcome and IF
    // set: the BIOS enabled interrupts while it waited for the drive and returns by RETF 2, so
    // a caller that chained here with interrupts disabled gets them back enabled, as on a PC.
    const std::uint16_t caller_flags = static_cast<std::uint16_t>(
        machine_.memory().read16(pc::FarAddress{r.ss, static_cast<std::uint16_t>(r.sp + 4)}) |
        pc::FLAG_INTERRUPT);

    machine_.enable_interrupts(); // the BIOS waits for the drive with interrupts enabled
    machine_.spend(Machine::ms_to_cycles(transfers_data(function) ? TRANSFER_MS : CONTROL_MS));

    std::uint8_t status = STATUS_OK;
    if (function == 0x01) {
        status = last_status_; // status of the last operation, reported once
    } else if (failures_left_ > 0) {
        --failures_left_;
        status = failure_status_;
    }
    last_status_ = function == 0x01 ? STATUS_OK : status;

    r.set_ah(status);
    if (status == STATUS_OK)
        r.flags = static_cast<std::uint16_t>(caller_flags & ~pc::FLAG_CARRY);
    else
        r.flags = static_cast<std::uint16_t>(caller_flags | pc::FLAG_CARRY);
    return pc::Return::keep_flags;
}

} // namespace machine
