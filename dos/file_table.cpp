#include "dos/file_table.h"

namespace dos {

SystemFileTable::SystemFileTable(HostDrives& drives) : drives_(drives) {
    entries_[CONSOLE] = OpenFile{1, Device::console, -1, 0, Access::read_write, true, 0, "CON"};
    entries_[AUX] = OpenFile{1, Device::aux, -1, 0, Access::read_write, true, 0, "AUX"};
    entries_[PRINTER] = OpenFile{1, Device::printer, -1, 0, Access::write, true, 0, "PRN"};
}

std::optional<std::uint8_t> SystemFileTable::add(OpenFile file) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].references == 0) {
            file.references = 1;
            entries_[i] = std::move(file);
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

OpenFile* SystemFileTable::at(std::uint8_t index) {
    if (index >= entries_.size() || entries_[index].references == 0)
        return nullptr;
    return &entries_[index];
}

void SystemFileTable::retain(std::uint8_t index) {
    if (OpenFile* file = at(index))
        ++file->references;
}

void SystemFileTable::release(std::uint8_t index) {
    OpenFile* file = at(index);
    if (file == nullptr)
        return;
    if (file->device != Device::file) {
        if (file->references > 1)
            --file->references;
        return;
    }
    if (--file->references == 0) {
        drives_.close(file->fd);
        *file = OpenFile{};
    }
}

} // namespace dos
