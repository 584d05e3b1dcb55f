// The system file table: one entry per open file or device, shared by the handles that refer
// to it. A program's handle table in its PSP holds indexes into this table; a started program
// inherits its parent's handles, so several handles may share one entry.
#pragma once

#include "dos/host_drives.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace dos {

enum class Device : std::uint8_t { file, console, aux, printer };

struct OpenFile {
    int references = 0;
    Device device = Device::file;
    int fd = -1;
    // DOS keeps the file pointer here, not in the host file: a seek only moves this.
    std::uint32_t position = 0;
    Access access = Access::read_write;
    bool inherited_by_children = true;
    char drive = 0;
    std::string name; // the DOS path, for the trace
};

class SystemFileTable {
public:
    static constexpr std::size_t ENTRIES = 40; // FILES=40
    // The devices behind the standard handles: 0..2 the console, 3 AUX, 4 PRN.
    static constexpr std::uint8_t CONSOLE = 0;
    static constexpr std::uint8_t AUX = 1;
    static constexpr std::uint8_t PRINTER = 2;

    explicit SystemFileTable(HostDrives& drives);

    // The entry's index, or nothing when the table is full.
    std::optional<std::uint8_t> add(OpenFile file);
    // The entry in use at `index`, or nullptr.
    OpenFile* at(std::uint8_t index);
    void retain(std::uint8_t index);
    // Drops one reference; the host file is closed with the last one. Devices stay open.
    void release(std::uint8_t index);

private:
    HostDrives& drives_;
    std::array<OpenFile, ENTRIES> entries_;
};

} // namespace dos
