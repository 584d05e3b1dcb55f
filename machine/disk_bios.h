// The disk BIOS (INT 13h). There are no drives behind it: DOS keeps files on host folders and
// calls it to spend the time a disk would take, so that a program hooking INT 13h sees every
// disk call and DOS can tell when it is entered from inside one. Every function takes time with
// interrupts enabled (the BIOS waits for the drive after STI) and returns its status in AH with
// the carry flag, the caller's other flags kept (RETF 2).
#pragma once

#include "machine/machine.h"

#include <cstdint>

namespace machine {

class DiskBios {
public:
    // Status codes in AH.
    static constexpr std::uint8_t STATUS_OK = 0x00;
    static constexpr std::uint8_t STATUS_SECTOR_NOT_FOUND = 0x04;
    static constexpr std::uint8_t STATUS_TIMEOUT = 0x80;

    static constexpr double TRANSFER_MS = 15.0; // read, write, verify (02h..04h)
    static constexpr double CONTROL_MS = 1.0;   // everything else: reset, status, parameters

    explicit DiskBios(Machine& machine);
    DiskBios(const DiskBios&) = delete;
    DiskBios& operator=(const DiskBios&) = delete;

    // Whether a disk call is being served now (also while an interrupt taken inside it runs).
    bool in_progress() const { return depth_ > 0; }
    // Disk calls served since boot.
    std::uint64_t calls() const { return calls_; }
    // The next `count` calls fail with `status` in AH and the carry set.
    void fail_next(std::uint8_t status, std::uint32_t count = 1) {
        failure_status_ = status;
        failures_left_ = count;
    }

private:
    pc::Return disk_service();

    Machine& machine_;
    int depth_ = 0;
    std::uint64_t calls_ = 0;
    std::uint8_t last_status_ = STATUS_OK;
    std::uint8_t failure_status_ = STATUS_OK;
    std::uint32_t failures_left_ = 0;
};

} // namespace machine
